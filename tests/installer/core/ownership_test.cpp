#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/installer/core/core_fixture.h"

namespace lumensnap::installer {
namespace {

using namespace testing;
namespace fs = std::filesystem;

constexpr const char* noReceipt =
    "Existing files have no Lumensnap Vedar receipt. Refusing to replace them.";
constexpr const char* differs =
    "Existing installation differs from its receipt. Preserve it and contact support.";
constexpr const char* notInstalled = "Not installed. No clipboard data was accessed.";

void editReceipt(const InstallerCore& core, const std::function<void(nlohmann::json&)>& edit) {
    auto receipt = nlohmann::json::parse(readFile(core.receipt()));
    edit(receipt);
    writeFile(core.receipt(), receipt.dump());
}

class OwnershipTest : public CoreTest {};

TEST_F(OwnershipTest, NothingInstalled) {
    const auto core = coreFor();
    EXPECT_EQ(core.owned(), std::nullopt);
    EXPECT_EQ(core.status(), notInstalled);
    EXPECT_EQ(entries(home()), std::vector<std::string>{});  // a pure check
}

TEST_F(OwnershipTest, FilesWithoutAReceiptAreNotOurs) {
    const auto core = coreFor();
    for (const auto& present : {core.manifest(), core.binary()}) {
        SCOPED_TRACE(present);
        for (const auto& entry : fs::directory_iterator(home())) fs::remove_all(entry.path());
        fs::create_directories(present.parent_path());
        writeFile(present, "");  // even an empty file
        EXPECT_EQ(refusal([&] { core.owned(); }), noReceipt);
        EXPECT_EQ(refusal([&] { core.status(); }), noReceipt);
        EXPECT_EQ(readFile(present), "");
    }
}

TEST_F(OwnershipTest, AVerifiedInstallationReportsTheReceiptsVersion) {
    const auto core = coreFor();
    core.install();
    const auto receipt = core.owned();
    ASSERT_TRUE(receipt.has_value());
    EXPECT_EQ(receipt->version, "0.4.2");
    EXPECT_EQ(core.status(),
              "Installed 0.4.2. Integrity matches its receipt. Run Check helper connection in "
              "Chrome to verify the browser link.");

    // Another accepted release's installation is still ours; its own version is reported.
    editReceipt(core, [](nlohmann::json& r) { r["version"] = "0.3.9"; });
    EXPECT_EQ(core.owned()->version, "0.3.9");
    EXPECT_EQ(core.status().rfind("Installed 0.3.9. Integrity matches its receipt.", 0), 0u);
}

TEST_F(OwnershipTest, AnInstallationThatNoLongerMatchesIsRefused) {
    struct Case {
        const char* name;
        std::function<void(const InstallerCore&)> spoil;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"executable deleted", [](const InstallerCore& c) { fs::remove(c.binary()); }, differs},
        {"manifest deleted", [](const InstallerCore& c) { fs::remove(c.manifest()); }, differs},
        {"one byte of the manifest changed",
         [](const InstallerCore& c) {
             auto bytes = readFile(c.manifest());
             bytes[bytes.size() / 2] ^= 1;
             writeFile(c.manifest(), bytes);
         },
         differs},
        {"one byte of the executable changed",
         [](const InstallerCore& c) { writeFile(c.binary(), "host executable byteS", 0700); },
         differs},
        {"receipt format 2",
         [](const InstallerCore& c) { editReceipt(c, [](auto& r) { r["format"] = 2; }); }, differs},
        {"receipt for another extension",
         [](const InstallerCore& c) {
             editReceipt(c, [](auto& r) { r["extensionID"] = "ponmlkjihgfedcbaponmlkjihgfedcba"; });
         },
         differs},
        {"receipt digest in upper case",
         [](const InstallerCore& c) {
             editReceipt(c, [](auto& r) {
                 std::string text = r["hostSHA256"];
                 for (auto& ch : text) ch = static_cast<char>(std::toupper(ch));
                 r["hostSHA256"] = text;
             });
         },
         differs},
        {"executable replaced by a link to an identical file",
         [](const InstallerCore& c) {
             fs::copy_file(c.binary(), c.home / "copy");
             fs::remove(c.binary());
             fs::create_symlink(c.home / "copy", c.binary());
         },
         "Unsafe ownership or symbolic link. Nothing was replaced."},
        {"manifest with a second hard link",
         [](const InstallerCore& c) { fs::create_hard_link(c.manifest(), c.home / "twin"); },
         "Destination is not an owned regular file."},
        {"receipt larger than 32 MiB",
         [](const InstallerCore& c) {
             // Still a valid receipt, padded with spaces past the bound.
             auto text = readFile(c.receipt());
             writeFile(c.receipt(), text + std::string(readBound + 1 - text.size(), ' '));
         },
         "Installation file exceeds the bounded size limit."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home());
        makeFolder(home());
        const auto core = coreFor();
        core.install();
        c.spoil(core);
        EXPECT_EQ(refusal([&] { core.owned(); }), c.expected);
        EXPECT_EQ(refusal([&] { core.status(); }), c.expected);
    }
}

TEST_F(OwnershipTest, AReceiptThatIsNotJSONIsTheDecodersError) {
    const auto core = coreFor();
    core.install();
    writeFile(core.receipt(), "{\"format\":1,");
    EXPECT_THROW(core.owned(), nlohmann::json::parse_error);
    writeFile(core.receipt(), R"({"format":1})");
    EXPECT_THROW(core.status(), nlohmann::json::out_of_range);
}

}  // namespace
}  // namespace lumensnap::installer
