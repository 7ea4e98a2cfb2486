// The Linux desktop edition registers the host with Firefox and every Chromium-family browser it
// finds and lists the manifests in the receipt. The reference layout has one manifest and no list,
// so these cases skip there.
#include <stdlib.h>

#include <functional>
#include <tuple>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "installer/core/digest.h"
#include "lumensnap/build_config.h"
#include "tests/installer/core/core_fixture.h"

namespace lumensnap::installer {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// The text that status() and uninstall() are expected to give when the files on disk and the
// receipt do not agree. It is compared whole.
constexpr const char* differs =
    "Existing installation differs from its receipt. Preserve it and contact support.";

// Adds to CoreTest the places of the manifests and a way to read and forge the receipt. The tests
// change files or receipt behind the core's back and then look at what it refuses and what it
// leaves on disk.
class BrowserRegistrationTest : public CoreTest {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, so the base set-up does not run, and the test body is
        // skipped too.
        if (!layout::receiptListsManifests) GTEST_SKIP() << "the reference layout lists none";
        CoreTest::SetUp();
    }

    // For Chromium-family browsers, whose folder lies under ~/.config. Firefox has its manifests
    // elsewhere, in a folder of another name, hence the separate method below.
    fs::path manifestOf(std::string_view configFolder) const {
        return home() / ".config" / configFolder / "NativeMessagingHosts" /
               (std::string(build::hostName) + ".json");
    }
    fs::path firefoxManifest() const {
        return home() / ".mozilla/native-messaging-hosts" /
               (std::string(build::hostName) + ".json");
    }
    // Paths relative to the home, in the order of the receipt. A receipt without the list makes
    // at() throw, which fails the test.
    std::vector<std::string> listed(const InstallerCore& core) const {
        return nlohmann::json::parse(readFile(core.receipt()))
            .at("manifests")
            .get<std::vector<std::string>>();
    }
    // Keeps the other keys, so the list is the one thing wrong with the receipt. The value may be
    // any JSON, not just an array.
    void rewriteReceipt(const InstallerCore& core, const nlohmann::json& manifests) const {
        auto receipt = nlohmann::json::parse(readFile(core.receipt()));
        receipt["manifests"] = manifests;
        writeFile(core.receipt(), receipt.dump());
    }
};

TEST_F(BrowserRegistrationTest, AFreshAccountGetsChromeChromiumAndFirefoxInPrivateFolders) {
    // Under this mask a folder made with the usual 0777 would come out as 0755. The 0700 expected
    // below must therefore come from the installation itself. The mask belongs to the whole
    // process, so it is put back right after.
    const mode_t saved = ::umask(022);
    const auto core = coreFor();
    core.install();
    ::umask(saved);

    for (const char* folder :
         {".local", ".local/share", ".local/share/LumensnapStore",
          ".local/share/LumensnapStore/NativeBridge", ".config", ".config/google-chrome",
          ".config/google-chrome/NativeMessagingHosts", ".config/chromium",
          ".config/chromium/NativeMessagingHosts", ".mozilla", ".mozilla/native-messaging-hosts"}) {
        EXPECT_EQ(modeOf(home() / folder), 0700u) << folder;
    }
    EXPECT_EQ(core.binary(), home() / ".local/share/LumensnapStore/NativeBridge/lumensnap-host");
    const std::string host = std::string(build::hostName) + ".json";
    // The order counts here: Chrome, Chromium, then Firefox. Another test takes Firefox off the
    // end of the list by relying on it.
    EXPECT_EQ(listed(core),
              (std::vector<std::string>{".config/google-chrome/NativeMessagingHosts/" + host,
                                        ".config/chromium/NativeMessagingHosts/" + host,
                                        ".mozilla/native-messaging-hosts/" + host}));
    // The two Chromium-family browsers get the very same bytes.
    for (const auto& manifest : {manifestOf("google-chrome"), manifestOf("chromium")}) {
        EXPECT_EQ(readFile(manifest), core.manifestData()) << manifest;
        EXPECT_EQ(modeOf(manifest), 0600u) << manifest;
    }
    // Firefox's names the add-on instead of an origin, and Firefox wants "name" to be the file's.
    const std::string firefox = readFile(firefoxManifest());
    EXPECT_EQ(modeOf(firefoxManifest()), 0600u);
    // Compared as parsed JSON, so key order and spacing do not matter here. The exact bytes are
    // compared next, because the digest in the receipt is taken over them.
    EXPECT_EQ(nlohmann::json::parse(firefox),
              (nlohmann::json{{"allowed_extensions", {build::firefoxAddonID}},
                              {"description", "Lumensnap Vedar ordered PNG clipboard bridge"},
                              {"name", build::hostName},
                              {"path", core.binary().string()},
                              {"type", "stdio"}}));
    EXPECT_EQ(firefox, core.manifestData(layout::ManifestForm::firefox));
    EXPECT_EQ(nlohmann::json::parse(readFile(core.receipt())).at("firefoxManifestSHA256"),
              digest(firefox));
    EXPECT_EQ(core.registeredBrowsers(),
              (std::vector<std::string_view>{"Chrome", "Chromium", "Firefox"}));
    // No browser without a configuration folder gets one.
    EXPECT_EQ(entries(home() / ".config"), (std::vector<std::string>{"chromium", "google-chrome"}));
}

TEST_F(BrowserRegistrationTest, InstallingAgainRegistersABrowserInstalledSince) {
    const auto core = coreFor();
    core.install();
    // Existing configuration folders keep their modes; only the new folders are private.
    fs::create_directories(home() / ".config/BraveSoftware/Brave-Browser");
    // A mode other than the 0700 of new folders, so that tightening a folder that was already
    // there would show.
    makeFolder(home() / ".config/vivaldi", 0755);
    core.install();
    // The two new browsers come after the three registered at first.
    EXPECT_EQ(core.registeredBrowsers(),
              (std::vector<std::string_view>{"Chrome", "Chromium", "Firefox", "Brave", "Vivaldi"}));
    EXPECT_EQ(readFile(manifestOf("vivaldi")), core.manifestData());
    EXPECT_EQ(modeOf(home() / ".config/vivaldi"), 0755u);
    EXPECT_EQ(modeOf(home() / ".config/vivaldi/NativeMessagingHosts"), 0700u);
    EXPECT_EQ(listed(core).size(), 5u);
}

// An installation made before the Helper knew Firefox: its receipt lists no Firefox manifest
// and has no digest for one. It still verifies, and Install adds Firefox to it.
TEST_F(BrowserRegistrationTest, AnInstallationWithoutFirefoxGetsItAtTheNextInstall) {
    const auto core = coreFor();
    core.install();
    auto receipt = nlohmann::json::parse(readFile(core.receipt()));
    receipt.erase("firefoxManifestSHA256");
    auto& manifests = receipt["manifests"];
    // Firefox is listed last, so this drops its manifest and leaves the other two.
    manifests.erase(manifests.end() - 1);
    auto& folders = receipt["folders"];
    // The last two entries are .mozilla and the manifest folder inside it. They go from the
    // receipt as well as from the disk, so that both describe the same installation.
    folders.erase(folders.end() - 2, folders.end());
    writeFile(core.receipt(), receipt.dump());
    fs::remove_all(home() / ".mozilla");
    // An empty text means that nothing was refused.
    EXPECT_EQ(refusal([&] { core.status(); }), "");
    EXPECT_EQ(core.registeredBrowsers(), (std::vector<std::string_view>{"Chrome", "Chromium"}));

    core.install();
    EXPECT_EQ(core.registeredBrowsers(),
              (std::vector<std::string_view>{"Chrome", "Chromium", "Firefox"}));
    EXPECT_EQ(readFile(firefoxManifest()), core.manifestData(layout::ManifestForm::firefox));
}

// Firefox's manifest is held to its own digest: the Chromium form in its place, a changed byte,
// or a receipt without that digest are all refused, and nothing is removed.
TEST_F(BrowserRegistrationTest, FirefoxsManifestIsVerifiedAgainstItsOwnDigest) {
    const auto core = coreFor();
    core.install();
    const std::string original = readFile(firefoxManifest());
    const std::string receipt = readFile(core.receipt());
    auto withoutDigest = nlohmann::json::parse(receipt);
    withoutDigest.erase("firefoxManifestSHA256");
    // Each case gives both files in full, so it does not depend on what the one before it left.
    const struct {
        const char* name;
        std::string manifest, receipt;
    } cases[] = {
        {"Chromium's form at Firefox's place", core.manifestData(), receipt},
        {"a changed byte", original + " ", receipt},
        {"no digest for it", original, withoutDigest.dump()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(firefoxManifest(), c.manifest);
        writeFile(core.receipt(), c.receipt);
        EXPECT_EQ(refusal([&] { core.status(); }), differs);
        // Uninstall has to verify before it removes anything: afterwards the odd manifest still
        // has its bytes and Chromium's is still there.
        EXPECT_EQ(refusal([&] { core.uninstall(); }), differs);
        EXPECT_EQ(readFile(firefoxManifest()), c.manifest);
        EXPECT_TRUE(isPresent(manifestOf("chromium")));
    }
    // With both originals back the installation verifies again, so the refusals came from the
    // changes and not from damage done by the refused uninstalls.
    writeFile(firefoxManifest(), original);
    writeFile(core.receipt(), receipt);
    EXPECT_EQ(refusal([&] { core.status(); }), "");
}

// ~/.mozilla is walked like every other folder: a link is never followed, a folder others may
// write to or another user's folder is refused, and nothing is written anywhere.
TEST_F(BrowserRegistrationTest, AnUnsafeMozillaFolderIsRefusedAndNothingIsWritten) {
    // Each case prepares a home with one fault and names the refusal it expects. needsRoot marks
    // the case that gives a folder to another user, which an ordinary account may not do.
    const struct {
        const char* name;
        std::function<void()> prepare;
        const char* refusal;
        bool needsRoot;
    } cases[] = {
        {"a link to a folder of the user's",
         [&] {
             // The target is the user's own and private, so being a link is all that is wrong with
             // it.
             makeFolder(home() / "elsewhere", 0700);
             fs::create_directory_symlink(home() / "elsewhere", home() / ".mozilla");
         },
         "Unsafe ownership or symbolic link. Nothing was replaced.", false},
        {"the manifest's folder a link",
         [&] {
             // The same one level down: .mozilla itself is in order, and the link is found below
             // it.
             makeFolder(home() / ".mozilla", 0700);
             makeFolder(home() / "elsewhere", 0700);
             fs::create_directory_symlink(home() / "elsewhere",
                                          home() / ".mozilla/native-messaging-hosts");
         },
         "Unsafe ownership or symbolic link. Nothing was replaced.", false},
        {"writable by the group", [&] { makeFolder(home() / ".mozilla", 0770); },
         "Destination ancestor is not a directory.", false},
        {"another user's",
         [&] {
             // The mode lets nobody else write, so it is the owner that gets this folder refused.
             makeFolder(home() / ".mozilla", 0755);
             changeOwner(home() / ".mozilla", otherUser);
         },
         "Unsafe ownership or symbolic link. Nothing was replaced.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Passed over without a message when the tests do not run as root.
        if (c.needsRoot && ::geteuid() != 0) continue;
        // Clears what the previous case left. remove_all deletes a link and not the folder it
        // points to, so "elsewhere" has to be named itself.
        for (const char* top : {".local", ".config", ".mozilla", "elsewhere"})
            fs::remove_all(home() / top);
        c.prepare();
        const auto core = coreFor();
        EXPECT_EQ(refusal([&] { core.install(); }), c.refusal);
        EXPECT_FALSE(isPresent(core.receipt()));
        // Nothing is wrong with .config in these cases, yet it gets no manifest either: one
        // refused folder stops the whole installation.
        EXPECT_FALSE(isPresent(manifestOf("chromium")));
        // Made by the two link cases only. That it stays empty shows that nothing was written
        // through the link.
        if (isPresent(home() / "elsewhere")) {
            EXPECT_EQ(entries(home() / "elsewhere"), std::vector<std::string>{});
        }
    }
}

TEST_F(BrowserRegistrationTest, StatusVerifiesEveryListedManifest) {
    const auto core = coreFor();
    core.install();
    const auto chromium = manifestOf("chromium");
    const std::string original = readFile(chromium);

    // A trailing space leaves the JSON valid and its meaning the same, so this is caught by
    // comparing bytes.
    writeFile(chromium, original + " ");
    EXPECT_EQ(refusal([&] { core.status(); }), differs);
    // A listed manifest that is missing counts as a difference too, and is not simply passed over.
    fs::remove(chromium);
    EXPECT_EQ(refusal([&] { core.status(); }), differs);
    EXPECT_EQ(refusal([&] { core.uninstall(); }), differs);
    // Listed before Chromium's and still there, so uninstall did not begin removing before it met
    // the missing one.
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
    // In order: an empty list, a value that is no array, a file with the right bytes in the wrong
    // place, an absolute path, a path that climbs out of the home and back, a Firefox folder that
    // is not the one for manifests, a snap folder, and the same manifest twice. The absolute path
    // leads to Chromium's real manifest and is refused all the same, so an entry is judged by how
    // it is written and not just by the file it reaches.
    for (const auto& manifests :
         {nlohmann::json::array(), nlohmann::json("x"), nlohmann::json::array({"notes.json"}),
          nlohmann::json::array({"/" + (home() / ".config/chromium/NativeMessagingHosts" / host)
                                           .lexically_relative("/")
                                           .string()}),
          nlohmann::json::array({"../home/.config/chromium/NativeMessagingHosts/" + host}),
          nlohmann::json::array({".mozilla/firefox/" + host}),
          nlohmann::json::array({"snap/firefox/.mozilla/native-messaging-hosts/" + host}),
          nlohmann::json::array({".config/chromium/NativeMessagingHosts/" + host,
                                 ".config/chromium/NativeMessagingHosts/" + host})}) {
        SCOPED_TRACE(manifests.dump());
        // Replaces the whole list, so nothing of the previous round remains in it.
        rewriteReceipt(core, manifests);
        EXPECT_EQ(refusal([&] { core.uninstall(); }), differs);
        // Its content would pass a comparison with the manifest, so it was spared because of its
        // place.
        EXPECT_TRUE(isPresent(home() / "notes.json"));
        EXPECT_TRUE(isPresent(manifestOf("chromium")));
    }
    auto receipt = nlohmann::json::parse(readFile(core.receipt()));
    // A receipt with no list at all is refused like one with a wrong list.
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
    // A host of another program registered in the same folder, which must outlive the removal.
    writeFile(manifestOf("chromium").parent_path() / "org.example.other.json", "{}");
    writeFile(firefoxManifest().parent_path() / "org.example.other.json", "{}");
    core.uninstall();
    EXPECT_FALSE(isPresent(firefoxManifest()));
    // Our file is gone and the other remains, so the folder, although made by the installation,
    // has to stay.
    EXPECT_EQ(entries(firefoxManifest().parent_path()),
              std::vector<std::string>{"org.example.other.json"});
    EXPECT_FALSE(isPresent(manifestOf("google-chrome")));
    EXPECT_FALSE(isPresent(manifestOf("chromium")));
    // The file bears our host's name in a place where a manifest could be, but removal goes by the
    // receipt and not by a search for the name.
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
    // Parents come before their children. .config and .config/chromium are missing because they
    // were there before, while the folder made inside .config/chromium is listed.
    EXPECT_EQ(made, (std::vector<std::string>{
                        ".local", ".local/share", ".local/share/LumensnapStore",
                        ".local/share/LumensnapStore/NativeBridge", ".config/google-chrome",
                        ".config/google-chrome/NativeMessagingHosts",
                        ".config/chromium/NativeMessagingHosts", ".mozilla",
                        ".mozilla/native-messaging-hosts"}));
    // An update made no new folder and forgets none.
    coreFor("a newer host").install();
    // The second install found every folder in place. Had it written down just what it made
    // itself, the list would now be empty and uninstall would leave the folders behind.
    EXPECT_EQ(nlohmann::json::parse(readFile(core.receipt())).at("folders"), made);

    // Something of the user's in one made folder keeps it and its parents.
    writeFile(home() / ".local/share/notes.txt", "mine");
    // A new object that has installed nothing, so what it knows of the made folders comes from the
    // receipt.
    coreFor("a newer host").uninstall();
    // .mozilla is gone, since both of its made folders became empty. .config stays as the user's
    // own, and .local because of the note further down.
    EXPECT_EQ(entries(home()), (std::vector<std::string>{".config", ".local"}));
    // The installation's own folders below .local/share are gone; the note holds just the folders
    // above it.
    EXPECT_EQ(entries(home() / ".local/share"), std::vector<std::string>{"notes.txt"});
    // google-chrome was made by the installation and went with its manifest folder.
    EXPECT_EQ(entries(home() / ".config"), std::vector<std::string>{"chromium"});
    EXPECT_EQ(entries(home() / ".config/chromium"), std::vector<std::string>{"Preferences"});
}

TEST_F(BrowserRegistrationTest, AReceiptNamingAFolderItCannotHaveMadeIsNotFollowed) {
    const auto core = coreFor();
    core.install();
    // Left empty on purpose: a rule that merely removed listed folders once they are empty would
    // take it.
    makeFolder(home() / "Documents", 0700);
    // A folder of the user's, an empty path that joined to the home gives the home itself, a path
    // that begins like a real entry but ends in its parent, and a folder listed twice.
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
        // The receipt survives the refusal, so the next round can read it and forge it again.
        EXPECT_TRUE(isPresent(core.receipt()));
    }
}

// A snap Chromium and the Flatpak browsers cannot start a host from the home: they are named, and
// nothing is registered into their folders. A snap Firefox is named too; on Ubuntu its portal
// reads the manifest in ~/.mozilla, which is registered as for any Firefox.
TEST_F(BrowserRegistrationTest, SandboxedBrowsersAreNamedAndGetNoRegistration) {
    const auto core = coreFor();
    // The same object is asked again after the folders are made, so the answer has to come from
    // the disk at each call and not from when the object was made.
    EXPECT_TRUE(core.sandboxedBrowsers().empty());
    fs::create_directories(home() / "snap/chromium/common/chromium");
    fs::create_directories(home() / ".var/app/org.chromium.Chromium/config/chromium");
    // An app folder alone is not enough: this one belongs to no known browser and must not be
    // named below.
    fs::create_directories(home() / ".var/app/org.example.Unrelated");
    fs::create_directories(home() / "snap/firefox/common/.mozilla");
    fs::create_directories(home() / ".var/app/org.mozilla.firefox/.mozilla");
    core.install();

    std::vector<std::tuple<std::string_view, layout::Sandbox, bool>> named;
    for (const auto& browser : core.sandboxedBrowsers())
        named.emplace_back(browser.name, browser.sandbox, browser.throughPortal);
    // The snaps come first, then the Flatpaks. The flag is true for the snap Firefox alone; the
    // Flatpak Firefox has no such way through.
    EXPECT_EQ(named, (std::vector<std::tuple<std::string_view, layout::Sandbox, bool>>{
                         {"Chromium", layout::Sandbox::snap, false},
                         {"Firefox", layout::Sandbox::snap, true},
                         {"Firefox", layout::Sandbox::flatpak, false},
                         {"Chromium", layout::Sandbox::flatpak, false}}));
    EXPECT_EQ(core.registeredBrowsers(),
              (std::vector<std::string_view>{"Chrome", "Chromium", "Firefox"}));
    for (const auto& listedManifest : listed(core))
        EXPECT_TRUE(listedManifest.starts_with(".config/") ||
                    listedManifest.starts_with(".mozilla/"))
            << listedManifest;
    // Naming a browser leaves its folder as it was, with nothing added.
    for (const char* folder :
         {"snap/chromium/common/chromium", ".var/app/org.chromium.Chromium/config/chromium",
          "snap/firefox/common/.mozilla", ".var/app/org.mozilla.firefox/.mozilla"})
        EXPECT_EQ(entries(home() / folder), std::vector<std::string>{}) << folder;
}

// Check tells an installed host that is not this release's as an update that is ready, and
// Install then brings this release's host.
TEST_F(BrowserRegistrationTest, AnOlderInstalledHostIsAnUpdateThatIsReady) {
    // Writes both the host's bytes and its version into the installation. Without a second
    // argument coreFor stands for 0.4.2, as the texts below show.
    const auto older = coreFor("the older host", "0.4.0");
    older.install();
    EXPECT_TRUE(older.status().starts_with("Installed 0.4.0. "));
    const auto newer = coreFor("the newer host");
    // The installed host differs from the one this object carries, but it agrees with its own
    // receipt, so status() reports an update instead of refusing.
    const std::string ready = newer.status();
    // Hosts are told apart by the first 12 characters of their digests, beside the version.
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
    // List and contents are noted before the update, so they can be compared after the rollback.
    const auto before = listed(core);
    const auto installed = contentsOf(core);
    // Gives the update a browser the first installation did not know, so the rollback has a new
    // file to remove as well as old ones to restore.
    fs::create_directories(home() / ".config/google-chrome-beta");
    // An update whose executable is over the read bound: every file is written, the
    // verification fails, and the rollback visits each, removing the new Beta manifest.
    const auto update = coreFor(std::string(readBound + 1, 'x'));
    // One byte over the bound is enough. The failure comes after the files are in place, which is
    // the point where a rollback has the most to undo.
    EXPECT_EQ(refusal([&] { update.install(); }),
              "Installation file exceeds the bounded size limit.");
    EXPECT_FALSE(isPresent(manifestOf("google-chrome-beta")));
    EXPECT_TRUE(entries(manifestOf("google-chrome-beta").parent_path()).empty());
    EXPECT_EQ(listed(core), before);
    EXPECT_EQ(contentsOf(core), installed);
    EXPECT_EQ(readFile(manifestOf("chromium")), core.manifestData());
    // The restored files and the restored receipt also agree with each other, and a later install
    // or uninstall can go on from here.
    EXPECT_EQ(refusal([&] { core.status(); }), "");
}

TEST_F(BrowserRegistrationTest, XdgVariablesInsideTheHomeMoveTheFolders) {
    struct Case {
        const char* name;
        // An empty text still sets the variable, which is not the same as leaving it unset. Both
        // are valid states of the environment.
        std::string data;  // $XDG_DATA_HOME
        fs::path expectedBase;
    };
    // The value moves the data folder just when it is an absolute path to somewhere below the
    // home; otherwise the usual .local/share is used. "Climbing out" begins with the home's own
    // path, but xdg/../../elsewhere ends beside the home, so comparing the beginnings of the texts
    // would wrongly accept it. The trailing slash of the first case must not show in the result.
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
        // Made anew in each round, after the variables are set.
        const auto core = coreFor();
        EXPECT_EQ(core.installRoot(), c.expectedBase / "LumensnapStore/NativeBridge");
        // XDG_CONFIG_HOME is good in every round, so the manifest moves even when the data
        // variable is turned down: each variable is judged by itself.
        EXPECT_EQ(core.manifest(), home() / "xdg/config/google-chrome/NativeMessagingHosts" /
                                       (std::string(build::hostName) + ".json"));
    }
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace lumensnap::installer
