#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "installer/core/digest.h"
#include "lumensnap/build_config.h"
#include "tests/installer/core/core_fixture.h"

namespace lumensnap::installer {
namespace {

using namespace testing;
namespace fs = std::filesystem;

constexpr const char* gateMessage =
    "Unsigned or QA candidate: installation and removal are disabled. Use an official "
    "Developer ID signed, notarized release.";

class InstallTest : public CoreTest {};

TEST_F(InstallTest, AFreshInstallWritesThreePrivateFilesThatVerify) {
    const mode_t saved = ::umask(0);  // the modes must not depend on the mask
    const std::string payload = "fresh host executable";
    const auto core = coreFor(payload);
    std::string failure;
    try {
        core.install();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    ::umask(saved);
    ASSERT_EQ(failure, "");

    for (auto folder = core.installRoot(); folder != home(); folder = folder.parent_path())
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    for (auto folder = core.manifest().parent_path(); folder != home() / testing::configBase;
         folder = folder.parent_path())
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    EXPECT_EQ(modeOf(core.binary()), 0700u);
    EXPECT_EQ(modeOf(core.manifest()), 0600u);
    EXPECT_EQ(modeOf(core.receipt()), 0600u);

    EXPECT_EQ(readFile(core.binary()), payload);
    EXPECT_EQ(readFile(core.manifest()), core.manifestData());
    nlohmann::json expected{{"format", 1},
                            {"hostSHA256", digest(payload)},
                            {"manifestSHA256", digest(core.manifestData())},
                            {"extensionID", testExtensionID},
                            {"version", "0.4.2"}};
    if (layout::receiptListsManifests) {
        expected["manifests"] = nlohmann::json::array();
        for (const auto& registered : core.manifestsToRegister())
            expected["manifests"].push_back(registered.location.lexically_relative(home()));
        expected["firefoxManifestSHA256"] =
            digest(core.manifestData(layout::ManifestForm::firefox));
    }
    if (layout::receiptListsFolders) {
        expected["folders"] = {".local",
                               ".local/share",
                               ".local/share/LumensnapStore",
                               ".local/share/LumensnapStore/NativeBridge",
                               ".config",
                               ".config/google-chrome",
                               ".config/google-chrome/NativeMessagingHosts",
                               ".config/chromium",
                               ".config/chromium/NativeMessagingHosts",
                               ".mozilla",
                               ".mozilla/native-messaging-hosts"};
    }
    EXPECT_EQ(nlohmann::json::parse(readFile(core.receipt())), expected);
    EXPECT_EQ(entries(core.installRoot()),
              (std::vector<std::string>{"install.json", "lumensnap-host"}));
    EXPECT_EQ(entries(core.manifest().parent_path()),
              std::vector<std::string>{std::string(build::hostName) + ".json"});
    EXPECT_EQ(core.status().rfind("Installed 0.4.2. ", 0), 0u);
}

TEST_F(InstallTest, InstallingAgainUpdatesTheOneSetOfFiles) {
    coreFor("old host", "0.4.0").install();
    coreFor("old host", "0.4.0").install();  // the same release again
    const auto update = coreFor("new host", "0.4.2");
    update.install();
    EXPECT_EQ(readFile(update.binary()), "new host");
    EXPECT_EQ(update.owned()->version, "0.4.2");
    EXPECT_EQ(entries(update.installRoot()),
              (std::vector<std::string>{"install.json", "lumensnap-host"}));
    EXPECT_EQ(entries(update.manifest().parent_path()).size(), 1u);
}

TEST_F(InstallTest, ForeignOrMismatchingFilesAreLeftAlone) {
    const auto core = coreFor();
    fs::create_directories(core.manifest().parent_path());
    writeFile(core.manifest(), R"({"name":"someone else's"})");
    EXPECT_EQ(refusal([&] { core.install(); }),
              "Existing files have no Lumensnap Vedar receipt. Refusing to replace them.");
    EXPECT_EQ(readFile(core.manifest()), R"({"name":"someone else's"})");
    EXPECT_FALSE(isPresent(home() / testing::dataBase / "LumensnapStore"));

    fs::remove(core.manifest());
    core.install();
    auto receipt = nlohmann::json::parse(readFile(core.receipt()));
    receipt["extensionID"] = "ponmlkjihgfedcbaponmlkjihgfedcba";
    writeFile(core.receipt(), receipt.dump());
    const auto before = contentsOf(core);
    EXPECT_EQ(refusal([&] { core.install(); }),
              "Existing installation differs from its receipt. Preserve it and contact support.");
    EXPECT_EQ(contentsOf(core), before);
}

TEST_F(InstallTest, TheRealHomeNeedsAProductionBuildReadyForDistribution) {
    struct Case {
        bool production;
        std::optional<bool> distributionReady;
    };
    const std::string payload = "host";
    for (const auto [production, ready] : {Case{false, std::nullopt}, Case{false, true},
                                           Case{true, std::nullopt}, Case{true, false}}) {
        SCOPED_TRACE(::testing::Message() << production << " " << ready.value_or(2));
        auto config = configFor(payload);
        config.production = production;
        config.distributionReady = ready;
        // A link where the data base folder begins: anything read would be refused with
        // another message.
        fs::create_directory_symlink(home(), realHome() / testing::topOfDataBase());
        for (const auto& spelling : {realHome(), realHome() / "." / "", realHome() / "home/.."}) {
            const InstallerCore core(spelling, config, payload);
            EXPECT_EQ(refusal([&] { core.install(); }), gateMessage);
            EXPECT_EQ(refusal([&] { core.uninstall(); }), gateMessage);
            EXPECT_EQ(refusal([&] { core.status(); }),
                      "Unsafe ownership or symbolic link. Nothing was replaced.");
        }
        fs::remove(realHome() / testing::topOfDataBase());

        // The same configuration installs into any other folder.
        fs::remove_all(home());
        makeFolder(home());
        const InstallerCore elsewhere(home(), config, payload);
        EXPECT_EQ(refusal([&] { elsewhere.install(); }), "");
        EXPECT_EQ(readFile(elsewhere.binary()), payload);
    }

    auto ready = configFor(payload);
    ready.production = true;
    ready.distributionReady = true;
    const InstallerCore real(realHome(), ready, payload);
    real.install();
    EXPECT_TRUE(real.owned().has_value());
}

TEST_F(InstallTest, AGroupWritableManifestFolderStopsBeforeAnyFileIsWritten) {
    const auto core = coreFor();
    fs::create_directories(core.manifest().parent_path());
    for (auto folder = core.manifest().parent_path(); folder != home();
         folder = folder.parent_path())
        ::chmod(folder.c_str(), 0755);
    ::chmod(core.manifest().parent_path().c_str(), 0775);
    EXPECT_EQ(refusal([&] { core.install(); }), "Destination ancestor is not a directory.");
    EXPECT_FALSE(isPresent(core.binary()));
    EXPECT_FALSE(isPresent(core.receipt()));
    EXPECT_TRUE(entries(core.manifest().parent_path()).empty());
}

// A full disk, for real: the executable fits under the file size limit, the manifest does not.
TEST_F(InstallTest, AFailedWriteOnAFreshInstallRemovesWhatWasWritten) {
    const std::string payload(64, 'h');
    const auto core = coreFor(payload);
    ASSERT_GT(core.manifestData().size(), 128u);
    EXPECT_EQ(failureInChild([&] { core.install(); }, 128), "errno " + std::to_string(EFBIG));
    EXPECT_TRUE(entries(core.installRoot()).empty());  // no executable, no temporary file
    EXPECT_TRUE(entries(core.manifest().parent_path()).empty());
    EXPECT_EQ(core.owned(), std::nullopt);
}

TEST_F(InstallTest, AnExecutableOverTheReadBoundFailsVerificationAndIsRolledBack) {
    const auto previous = coreFor("previous host", "0.4.0");
    previous.install();
    const auto before = contentsOf(previous);

    const auto oversized = coreFor(std::string(readBound + 1, 'h'));
    EXPECT_EQ(refusal([&] { oversized.install(); }),
              "Installation file exceeds the bounded size limit.");
    EXPECT_EQ(contentsOf(previous), before);
    EXPECT_EQ(modeOf(previous.binary()), 0700u);
    EXPECT_EQ(modeOf(previous.manifest()), 0600u);
    EXPECT_EQ(modeOf(previous.receipt()), 0600u);
    EXPECT_EQ(entries(previous.installRoot()),
              (std::vector<std::string>{"install.json", "lumensnap-host"}));
    EXPECT_EQ(previous.owned()->version, "0.4.0");
}

// The update's executable fits under the file size limit and the manifest does not: the
// rollback must put the previous executable back, which the limit forbids, and says so.
TEST_F(InstallTest, ARollbackThatCannotRestoreSaysSo) {
    const auto previous = coreFor(std::string(2000, 'p'), "0.4.0");
    previous.install();
    const auto before = contentsOf(previous);
    const auto update = coreFor(std::string(64, 'n'));
    ASSERT_GT(update.manifestData().size(), 128u);
    EXPECT_EQ(failureInChild([&] { update.install(); }, 128), rollbackIncomplete);
    EXPECT_EQ(readFile(previous.binary()), std::string(64, 'n'));
    EXPECT_EQ(readFile(previous.manifest()), before.manifest);
    EXPECT_EQ(readFile(previous.receipt()), before.receipt);
    EXPECT_EQ(entries(previous.installRoot()),
              (std::vector<std::string>{"install.json", "lumensnap-host"}));
}

// With the limit below both executables the update's first write fails and nothing changed:
// the rollback leaves the three files alone (rewriting the previous executable would fail for
// nothing) and the write's own error is reported.
TEST_F(InstallTest, ARollbackLeavesUnchangedFilesAlone) {
    const auto previous = coreFor(std::string(2000, 'p'), "0.4.0");
    previous.install();
    ::chmod(previous.receipt().c_str(), 0644);  // a changed mode is given the plan's back
    const auto before = contentsOf(previous);
    const auto update = coreFor(std::string(3000, 'n'));
    EXPECT_EQ(failureInChild([&] { update.install(); }, 1000), "errno " + std::to_string(EFBIG));
    EXPECT_EQ(contentsOf(previous), before);
    EXPECT_EQ(modeOf(previous.receipt()), 0600u);
    EXPECT_EQ(previous.owned()->version, "0.4.0");
}

// How a process ended that ran the call with a file size limit and SIGXFSZ at its default.
int signalOfInstallUnder(const std::function<void()>& call, off_t fileSizeLimit) {
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            call();
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// A process killed by SIGXFSZ mid-write leaves its temporary file. The next install and the
// next removal remove temporaries of the installer's own naming, and nothing else.
TEST_F(InstallTest, TemporariesLeftByAKilledInstallAreRemovedLater) {
    const auto core = coreFor(std::string(3000, 'h'));
    ASSERT_EQ(signalOfInstallUnder([&] { core.install(); }, 1000), SIGXFSZ);
    auto left = entries(core.installRoot());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with(".lumensnap-host.")) << left[0];
    EXPECT_EQ(left[0].size(), std::string(".lumensnap-host.").size() + 6);

    // Names that only look alike, and a link with the right name, are not the installer's.
    const auto hosts = core.manifest().parent_path();
    const std::string hostFile = std::string(build::hostName) + ".json";
    const std::vector<std::string> kept{".install.json.AB12", "lumensnap-host.AbC123",
                                        ".lumensnap-host.AbC12!", ".lumensnap-host.linked"};
    for (const auto& name : kept) {
        if (name == ".lumensnap-host.linked")
            fs::create_symlink(home() / "elsewhere", core.installRoot() / name);
        else
            writeFile(core.installRoot() / name, "x");
    }
    writeFile(hosts / ("." + hostFile + ".Zz9Yy8"), "{");
    writeFile(hosts / ".org.example.other.json.AbC123", "{");  // another host's temporary

    core.uninstall();  // nothing installed, but the leftovers are ours to clear
    auto expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(core.installRoot()), expected);
    EXPECT_EQ(entries(hosts), std::vector<std::string>{".org.example.other.json.AbC123"});

    writeFile(core.installRoot() / ".install.json.Qq1234", "{");
    core.install();
    expected.insert(expected.end(), {"install.json", "lumensnap-host"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(core.installRoot()), expected);
}

// An install stopped after the executable or the manifest was written and before the receipt:
// files that are exactly what this release writes are completed; any other file is refused.
TEST_F(InstallTest, AnInstallStoppedBeforeItsReceiptIsCompleted) {
    const std::string payload = "this release's host";
    const auto core = coreFor(payload);
    const auto other = coreFor("another release's host", "0.4.0");
    const std::string noReceipt =
        "Existing files have no Lumensnap Vedar receipt. Refusing to replace them.";
    struct Case {
        const char* name;
        std::optional<std::string> binary, manifest;
        std::string refusal;
    };
    const std::string manifest = core.manifestData();
    const std::vector<Case> cases{
        {"executable only", payload, std::nullopt, ""},
        {"executable and manifest", payload, manifest, ""},
        {"manifest only", std::nullopt, manifest, ""},
        {"another release's executable", other.payload, manifest, noReceipt},
        {"a changed manifest", payload, manifest + " ", noReceipt},
        {"a changed executable alone", payload + "!", std::nullopt, noReceipt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Whatever an earlier case installed goes, in either layout's folders.
        for (const char* top : {"Library", ".local", ".config", ".mozilla"})
            fs::remove_all(home() / top);
        core.makeDirectory(core.installRoot());
        core.makeDirectory(core.manifest().parent_path());
        if (c.binary) writeFile(core.binary(), *c.binary, 0700);
        if (c.manifest) writeFile(core.manifest(), *c.manifest);
        EXPECT_EQ(refusal([&] { core.install(); }), c.refusal);
        if (c.refusal.empty()) {
            EXPECT_EQ(contentsOf(core).binary, payload);
            EXPECT_EQ(core.owned()->version, "0.4.2");
        } else {
            EXPECT_FALSE(isPresent(core.receipt()));
            if (c.binary) {
                EXPECT_EQ(readFile(core.binary()), *c.binary);
            }
            if (c.manifest) {
                EXPECT_EQ(readFile(core.manifest()), *c.manifest);
            }
        }
    }
}

}  // namespace
}  // namespace lumensnap::installer
