// The Linux desktop edition registers the host with every Chromium-family browser it finds and
// lists the manifests in the receipt. The reference layout has one manifest and no list, so
// these cases skip there.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "installer/core/digest.h"
#include "lumensnap/build_config.h"
#include "tests/installer/core/core_fixture.h"

namespace lumensnap::installer {
namespace {

using namespace testing;
namespace fs = std::filesystem;

constexpr const char* differs =
    "Existing installation differs from its receipt. Preserve it and contact support.";

class BrowserRegistrationTest : public CoreTest {
  protected:
    void SetUp() override {
        if (!layout::receiptListsManifests) GTEST_SKIP() << "the reference layout lists none";
        CoreTest::SetUp();
    }

    fs::path manifestOf(std::string_view configFolder) const {
        return home() / ".config" / configFolder / "NativeMessagingHosts" /
               (std::string(build::hostName) + ".json");
    }
    std::vector<std::string> listed(const InstallerCore& core) const {
        return nlohmann::json::parse(readFile(core.receipt()))
            .at("manifests")
            .get<std::vector<std::string>>();
    }
    void rewriteReceipt(const InstallerCore& core, const nlohmann::json& manifests) const {
        auto receipt = nlohmann::json::parse(readFile(core.receipt()));
        receipt["manifests"] = manifests;
        writeFile(core.receipt(), receipt.dump());
    }
};

TEST_F(BrowserRegistrationTest, AFreshAccountGetsChromeAndChromiumInPrivateXdgFolders) {
    const mode_t saved = ::umask(022);
    const auto core = coreFor();
    core.install();
    ::umask(saved);

    for (const char* folder :
         {".local", ".local/share", ".local/share/LumensnapStore",
          ".local/share/LumensnapStore/NativeBridge", ".config", ".config/google-chrome",
          ".config/google-chrome/NativeMessagingHosts", ".config/chromium",
          ".config/chromium/NativeMessagingHosts"}) {
        EXPECT_EQ(modeOf(home() / folder), 0700u) << folder;
    }
    EXPECT_EQ(core.binary(), home() / ".local/share/LumensnapStore/NativeBridge/lumensnap-host");
    const std::string host = std::string(build::hostName) + ".json";
    EXPECT_EQ(listed(core),
              (std::vector<std::string>{".config/google-chrome/NativeMessagingHosts/" + host,
                                        ".config/chromium/NativeMessagingHosts/" + host}));
    for (const auto& manifest : {manifestOf("google-chrome"), manifestOf("chromium")}) {
        EXPECT_EQ(readFile(manifest), core.manifestData()) << manifest;
        EXPECT_EQ(modeOf(manifest), 0600u) << manifest;
    }
    EXPECT_EQ(core.registeredBrowsers(), (std::vector<std::string_view>{"Chrome", "Chromium"}));
    // No browser without a configuration folder gets one.
    EXPECT_EQ(entries(home() / ".config"), (std::vector<std::string>{"chromium", "google-chrome"}));
}

TEST_F(BrowserRegistrationTest, InstallingAgainRegistersABrowserInstalledSince) {
    const auto core = coreFor();
    core.install();
    // Existing configuration folders keep their modes; only the new folders are private.
    fs::create_directories(home() / ".config/BraveSoftware/Brave-Browser");
    makeFolder(home() / ".config/vivaldi", 0755);
    core.install();
    EXPECT_EQ(core.registeredBrowsers(),
              (std::vector<std::string_view>{"Chrome", "Chromium", "Brave", "Vivaldi"}));
    EXPECT_EQ(readFile(manifestOf("vivaldi")), core.manifestData());
    EXPECT_EQ(modeOf(home() / ".config/vivaldi"), 0755u);
    EXPECT_EQ(modeOf(home() / ".config/vivaldi/NativeMessagingHosts"), 0700u);
    EXPECT_EQ(listed(core).size(), 4u);
}

TEST_F(BrowserRegistrationTest, StatusVerifiesEveryListedManifest) {
    const auto core = coreFor();
    core.install();
    const auto chromium = manifestOf("chromium");
    const std::string original = readFile(chromium);

    writeFile(chromium, original + " ");
    EXPECT_EQ(refusal([&] { core.status(); }), differs);
    fs::remove(chromium);
    EXPECT_EQ(refusal([&] { core.status(); }), differs);
    EXPECT_EQ(refusal([&] { core.uninstall(); }), differs);
    EXPECT_TRUE(isPresent(manifestOf("google-chrome")));
    writeFile(chromium, original);
    EXPECT_EQ(refusal([&] { core.status(); }), "");
}

TEST_F(BrowserRegistrationTest, AReceiptListNamingAnythingElseIsNotFollowed) {
    const auto core = coreFor();
    core.install();
    const std::string host = std::string(build::hostName) + ".json";
    // A file the receipt might name instead of a manifest, holding the manifest's very bytes.
    writeFile(home() / "notes.json", core.manifestData());
    for (const auto& manifests :
         {nlohmann::json::array(), nlohmann::json("x"), nlohmann::json::array({"notes.json"}),
          nlohmann::json::array({"/" + (home() / ".config/chromium/NativeMessagingHosts" / host)
                                           .lexically_relative("/")
                                           .string()}),
          nlohmann::json::array({"../home/.config/chromium/NativeMessagingHosts/" + host}),
          nlohmann::json::array({".config/chromium/NativeMessagingHosts/" + host,
                                 ".config/chromium/NativeMessagingHosts/" + host})}) {
        SCOPED_TRACE(manifests.dump());
        rewriteReceipt(core, manifests);
        EXPECT_EQ(refusal([&] { core.uninstall(); }), differs);
        EXPECT_TRUE(isPresent(home() / "notes.json"));
        EXPECT_TRUE(isPresent(manifestOf("chromium")));
    }
    auto receipt = nlohmann::json::parse(readFile(core.receipt()));
    receipt.erase("manifests");
    writeFile(core.receipt(), receipt.dump());
    EXPECT_EQ(refusal([&] { core.status(); }), differs);
}

TEST_F(BrowserRegistrationTest, RemovalTakesExactlyTheListedManifests) {
    const auto core = coreFor();
    core.install();
    // A browser installed after the Helper: its folder holds our name, written by someone else,
    // and the receipt does not list it.
    fs::create_directories(home() / ".config/microsoft-edge/NativeMessagingHosts");
    writeFile(manifestOf("microsoft-edge"), "{}");
    writeFile(manifestOf("chromium").parent_path() / "org.example.other.json", "{}");
    core.uninstall();
    EXPECT_FALSE(isPresent(manifestOf("google-chrome")));
    EXPECT_FALSE(isPresent(manifestOf("chromium")));
    EXPECT_EQ(readFile(manifestOf("microsoft-edge")), "{}");
    EXPECT_EQ(entries(manifestOf("chromium").parent_path()),
              std::vector<std::string>{"org.example.other.json"});
    EXPECT_FALSE(isPresent(core.installRoot()));
}

// Uninstall takes away the folders the installation made once they are empty, children
// first, and none that was there before or still holds something.
TEST_F(BrowserRegistrationTest, UninstallRemovesTheEmptyFoldersItMadeAndNothingElse) {
    makeFolder(home() / ".config", 0700);  // the user's own, before the Helper came
    makeFolder(home() / ".config/chromium", 0700);
    writeFile(home() / ".config/chromium/Preferences", "{}");
    const auto core = coreFor();
    core.install();
    const auto made = nlohmann::json::parse(readFile(core.receipt()))
                          .at("folders")
                          .get<std::vector<std::string>>();
    EXPECT_EQ(made, (std::vector<std::string>{
                        ".local", ".local/share", ".local/share/LumensnapStore",
                        ".local/share/LumensnapStore/NativeBridge", ".config/google-chrome",
                        ".config/google-chrome/NativeMessagingHosts",
                        ".config/chromium/NativeMessagingHosts"}));
    // An update made no new folder and forgets none.
    coreFor("a newer host").install();
    EXPECT_EQ(nlohmann::json::parse(readFile(core.receipt())).at("folders"), made);

    // Something of the user's in one made folder keeps it and its parents.
    writeFile(home() / ".local/share/notes.txt", "mine");
    coreFor("a newer host").uninstall();
    EXPECT_EQ(entries(home()), (std::vector<std::string>{".config", ".local"}));
    EXPECT_EQ(entries(home() / ".local/share"), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(entries(home() / ".config"), std::vector<std::string>{"chromium"});
    EXPECT_EQ(entries(home() / ".config/chromium"), std::vector<std::string>{"Preferences"});
}

TEST_F(BrowserRegistrationTest, AReceiptNamingAFolderItCannotHaveMadeIsNotFollowed) {
    const auto core = coreFor();
    core.install();
    makeFolder(home() / "Documents", 0700);
    for (const auto& folders :
         {nlohmann::json::array({"Documents"}), nlohmann::json::array({""}),
          nlohmann::json::array({".local/share/LumensnapStore/NativeBridge/.."}),
          nlohmann::json::array({".local", ".local"})}) {
        SCOPED_TRACE(folders.dump());
        auto receipt = nlohmann::json::parse(readFile(core.receipt()));
        receipt["folders"] = folders;
        writeFile(core.receipt(), receipt.dump());
        EXPECT_EQ(refusal([&] { core.uninstall(); }), differs);
        EXPECT_TRUE(isPresent(home() / "Documents"));
        EXPECT_TRUE(isPresent(core.receipt()));
    }
}

// A snap Chromium and a Flatpak Chromium cannot start a host from the home: they are named, and
// nothing is registered into their folders.
TEST_F(BrowserRegistrationTest, SandboxedBrowsersAreNamedAndGetNoRegistration) {
    const auto core = coreFor();
    EXPECT_TRUE(core.sandboxedBrowsers().empty());
    fs::create_directories(home() / "snap/chromium/common/chromium");
    fs::create_directories(home() / ".var/app/org.chromium.Chromium/config/chromium");
    fs::create_directories(home() / ".var/app/org.example.Unrelated");
    core.install();

    std::vector<std::pair<std::string_view, layout::Sandbox>> named;
    for (const auto& browser : core.sandboxedBrowsers())
        named.emplace_back(browser.name, browser.sandbox);
    EXPECT_EQ(named,
              (std::vector<std::pair<std::string_view, layout::Sandbox>>{
                  {"Chromium", layout::Sandbox::snap}, {"Chromium", layout::Sandbox::flatpak}}));
    EXPECT_EQ(core.registeredBrowsers(), (std::vector<std::string_view>{"Chrome", "Chromium"}));
    for (const auto& listedManifest : listed(core))
        EXPECT_TRUE(listedManifest.starts_with(".config/")) << listedManifest;
    EXPECT_EQ(entries(home() / "snap/chromium/common/chromium"), std::vector<std::string>{});
    EXPECT_EQ(entries(home() / ".var/app/org.chromium.Chromium/config/chromium"),
              std::vector<std::string>{});
}

// Check tells an installed host that is not this release's as an update that is ready, and
// Install then brings this release's host.
TEST_F(BrowserRegistrationTest, AnOlderInstalledHostIsAnUpdateThatIsReady) {
    const auto older = coreFor("the older host", "0.4.0");
    older.install();
    EXPECT_TRUE(older.status().starts_with("Installed 0.4.0. "));
    const auto newer = coreFor("the newer host");
    const std::string ready = newer.status();
    EXPECT_TRUE(ready.starts_with("Update ready. Installed 0.4.0 (host " +
                                  digest("the older host").substr(0, 12) + ")"))
        << ready;
    EXPECT_NE(ready.find("carries 0.4.2 (host " + digest("the newer host").substr(0, 12)),
              std::string::npos)
        << ready;
    newer.install();
    EXPECT_TRUE(newer.status().starts_with("Installed 0.4.2. "));
    EXPECT_EQ(readFile(newer.binary()), "the newer host");
}

TEST_F(BrowserRegistrationTest, ARollbackRestoresEveryManifest) {
    const auto core = coreFor();
    core.install();
    const auto before = listed(core);
    const auto installed = contentsOf(core);
    fs::create_directories(home() / ".config/google-chrome-beta");
    // An update whose executable is over the read bound: every file is written, the
    // verification fails, and the rollback visits each, removing the new Beta manifest.
    const auto update = coreFor(std::string(readBound + 1, 'x'));
    EXPECT_EQ(refusal([&] { update.install(); }),
              "Installation file exceeds the bounded size limit.");
    EXPECT_FALSE(isPresent(manifestOf("google-chrome-beta")));
    EXPECT_TRUE(entries(manifestOf("google-chrome-beta").parent_path()).empty());
    EXPECT_EQ(listed(core), before);
    EXPECT_EQ(contentsOf(core), installed);
    EXPECT_EQ(readFile(manifestOf("chromium")), core.manifestData());
    EXPECT_EQ(refusal([&] { core.status(); }), "");
}

TEST_F(BrowserRegistrationTest, XdgVariablesInsideTheHomeMoveTheFolders) {
    struct Case {
        const char* name;
        std::string data;  // $XDG_DATA_HOME
        fs::path expectedBase;
    };
    const Case cases[] = {
        {"inside the home", (home() / "xdg/data/").string(), home() / "xdg/data"},
        {"outside the home", (realHome() / "elsewhere").string(), home() / ".local/share"},
        {"relative", "xdg/data", home() / ".local/share"},
        {"climbing out", (home() / "xdg/../../elsewhere").string(), home() / ".local/share"},
        {"the home itself", home().string(), home() / ".local/share"},
        {"empty", "", home() / ".local/share"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("XDG_DATA_HOME", c.data.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home() / "xdg/config").c_str(), 1);
        const auto core = coreFor();
        EXPECT_EQ(core.installRoot(), c.expectedBase / "LumensnapStore/NativeBridge");
        EXPECT_EQ(core.manifest(), home() / "xdg/config/google-chrome/NativeMessagingHosts" /
                                       (std::string(build::hostName) + ".json"));
    }
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace lumensnap::installer
