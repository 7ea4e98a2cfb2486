#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "installer/core/digest.h"
#include "installer/core/installer_core.h"
#include "lumensnap/build_config.h"
#include "tests/installer/core/core_fixture.h"

namespace lumensnap::installer {
namespace {

using testing::configFor;
using testing::refusal;

// Every "/" written as "\/", the way the manifest's writer escapes it.
std::string escapedSlashes(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

constexpr const char* inconsistent =
    "Helper package is inconsistent. Download a fresh official copy.";

TEST(InstallerCoreConstructionTest, RefusesAnInconsistentPackage) {
    const std::string payload = "host";
    struct Case {
        const char* name;
        void (*spoil)(ReleaseConfig&);
    };
    const Case cases[] = {
        {"31 letters", [](ReleaseConfig& c) { c.extensionID.pop_back(); }},
        {"33 letters", [](ReleaseConfig& c) { c.extensionID += "a"; }},
        {"upper case", [](ReleaseConfig& c) { c.extensionID[0] = 'A'; }},
        {"letter after p", [](ReleaseConfig& c) { c.extensionID[5] = 'q'; }},
        {"empty identifier", [](ReleaseConfig& c) { c.extensionID.clear(); }},
        {"version 0.4.1", [](ReleaseConfig& c) { c.version = "0.4.1"; }},
        {"version with suffix", [](ReleaseConfig& c) { c.version = "0.4.2 "; }},
        {"upper-case digest",
         [](ReleaseConfig& c) {
             for (auto& ch : c.hostSHA256) ch = static_cast<char>(std::toupper(ch));
         }},
        {"digest of other bytes", [](ReleaseConfig& c) { c.hostSHA256 = digest("other"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = configFor(payload);
        c.spoil(config);
        EXPECT_EQ(refusal([&] { InstallerCore("/home/ann", config, payload); }), inconsistent);
    }
    for (const char* version : {"0.4.0", "0.4.2"})
        EXPECT_EQ(
            refusal([&] { InstallerCore("/home/ann", configFor(payload, version), payload); }), "");
}

TEST(InstallerCoreConstructionTest, StandardisesHomeLexicallyAndNeedsNoDisk) {
    const std::string payload = "host";
    const InstallerCore core("/nonexistent/ann/./x/../", configFor(payload), payload);
    EXPECT_EQ(core.home, "/nonexistent/ann");
    EXPECT_EQ(core.hostName, build::hostName);
    EXPECT_EQ(core.installRoot(),
              "/nonexistent/ann/" + testing::dataBase + "/LumensnapStore/NativeBridge");
    EXPECT_EQ(core.binary(), core.installRoot() / "lumensnap-host");
    EXPECT_EQ(core.receipt(), core.installRoot() / "install.json");
    EXPECT_EQ(core.manifest(), "/nonexistent/ann/" + testing::configBase + "/" +
                                   testing::browserFolder + "/NativeMessagingHosts/" +
                                   std::string(build::hostName) + ".json");
}

TEST(ManifestTest, IsTheExactBytesTheBrowserReads) {
    const std::string payload = "host";
    const InstallerCore core("/home/ann", configFor(payload), payload);
    const std::string expected =
        R"({"allowed_origins":["chrome-extension:\/\/abcdefghijklmnopabcdefghijklmnop\/"],)"
        R"("description":"Lumensnap Vedar ordered PNG clipboard bridge","name":")" +
        std::string(build::hostName) + R"(","path":"\/home\/ann\/)" +
        escapedSlashes(testing::dataBase) +
        R"(\/LumensnapStore\/NativeBridge\/lumensnap-host","type":"stdio"})";
    EXPECT_EQ(core.manifestData(), expected);
    EXPECT_EQ(core.manifestData(), core.manifestData());
    // The browser's own parser reads the escaped slashes back as plain ones.
    const auto parsed = nlohmann::json::parse(core.manifestData());
    EXPECT_EQ(parsed["path"], core.binary().string());
    EXPECT_EQ(parsed["allowed_origins"],
              nlohmann::json::array({"chrome-extension://abcdefghijklmnopabcdefghijklmnop/"}));
}

TEST(ManifestTest, OtherCharactersFollowPlainJSONEscaping) {
    const std::string payload = "host";
    const InstallerCore quoted("/home/a\"n\\n\xc3\xa4", configFor(payload), payload);
    const auto text = quoted.manifestData();
    EXPECT_NE(text.find(R"("path":"\/home\/a\"n\\n)"
                        "\xc3\xa4"
                        "\\/" +
                        testing::topOfDataBase() + "\\/"),
              std::string::npos)
        << text;
    // A home path that is not UTF-8 cannot be written; the serializer's error is passed on.
    const InstallerCore broken("/home/\xff", configFor(payload), payload);
    EXPECT_THROW(broken.manifestData(), nlohmann::json::type_error);
}

}  // namespace
}  // namespace lumensnap::installer
