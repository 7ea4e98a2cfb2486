#include <sys/stat.h>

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
constexpr const char* rollbackIncomplete =
    "Update failed and rollback was incomplete. Close Chrome and contact support. Existing "
    "paths are shown in this app.";

// The failure of a call made in a child process, as text: the errno of a platform error or the
// message of a refusal.
std::string failureInChild(const std::function<void()>& call, off_t fileSizeLimit) {
    return inChild(
        [&]() -> std::string {
            try {
                call();
                return "succeeded";
            } catch (const std::system_error& error) {
                return "errno " + std::to_string(error.code().value());
            } catch (const InstallFailure& failure) {
                return failure.message;
            }
        },
        std::nullopt, fileSizeLimit);
}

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

// With the file size limit below both executables, neither the update nor the rollback can
// write one: the rollback is incomplete and says so, and the atomic writes left the previous
// executable in place.
TEST_F(InstallTest, ARollbackThatCannotRestoreSaysSo) {
    const auto previous = coreFor(std::string(2000, 'p'), "0.4.0");
    previous.install();
    const auto before = contentsOf(previous);
    const auto update = coreFor(std::string(3000, 'n'));
    EXPECT_EQ(failureInChild([&] { update.install(); }, 1000), rollbackIncomplete);
    EXPECT_EQ(contentsOf(previous), before);
    EXPECT_EQ(entries(previous.installRoot()),
              (std::vector<std::string>{"install.json", "lumensnap-host"}));
}

}  // namespace
}  // namespace lumensnap::installer
