#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include <gtest/gtest.h>

#include "tests/installer/core/core_fixture.h"

namespace lumensnap::installer {
namespace {

using namespace testing;
namespace fs = std::filesystem;
using Step = InstallerCore::RemovalStep;

class RemovalTest : public CoreTest {};

// The reference keeps every folder; the Linux edition removes those it made once they are empty
// (BrowserRegistrationTest), and keeps the manifest's folder that holds another registration.
TEST_F(RemovalTest, RemovesExactlyTheThreeFilesAndKeepsEveryFolderInUse) {
    const auto core = coreFor();
    core.install();
    const auto otherRegistration = core.manifest().parent_path() / "org.example.other.json";
    writeFile(otherRegistration, "{}");
    core.uninstall();
    if (layout::receiptListsFolders) {
        EXPECT_FALSE(isPresent(home() / testing::dataBase / "LumensnapStore"));
    } else {
        EXPECT_TRUE(entries(core.installRoot()).empty());
        EXPECT_EQ(modeOf(home() / testing::dataBase / "LumensnapStore"), 0700u);
    }
    EXPECT_EQ(entries(core.manifest().parent_path()),
              std::vector<std::string>{"org.example.other.json"});
    EXPECT_EQ(core.owned(), std::nullopt);
    EXPECT_EQ(core.status(), "Not installed. No clipboard data was accessed.");
}

TEST_F(RemovalTest, NothingInstalledIsNothingToDo) {
    const auto core = coreFor();
    core.uninstall();
    EXPECT_TRUE(entries(home()).empty());
}

TEST_F(RemovalTest, FilesItCannotProveItsOwnAreKept) {
    const auto core = coreFor();
    fs::create_directories(core.manifest().parent_path());
    writeFile(core.manifest(), "{}");
    EXPECT_EQ(refusal([&] { core.uninstall(); }),
              "Existing files have no Lumensnap Vedar receipt. Refusing to replace them.");
    EXPECT_EQ(readFile(core.manifest()), "{}");

    fs::remove(core.manifest());
    core.install();
    writeFile(core.binary(), "modified after install", 0700);
    const auto before = contentsOf(core);
    EXPECT_EQ(refusal([&] { core.uninstall(); }),
              "Existing installation differs from its receipt. Preserve it and contact support.");
    EXPECT_EQ(contentsOf(core), before);
}

// A second hard link to the executable, made after the backups: the manifest is removed, the
// executable then fails validation, the recovery writes the manifest and the receipt back but
// cannot rewrite the executable, and says so.
TEST_F(RemovalTest, AHardLinkMadeDuringRemovalLeavesTheRecoveryIncomplete) {
    auto core = coreFor();
    core.install();
    const auto before = contentsOf(core);
    const auto twin = home() / "twin";
    core.removalCheckpoint = [&](Step step) {
        if (step == Step::backupsTaken) fs::create_hard_link(core.binary(), twin);
    };
    ::chmod(core.manifest().c_str(), 0644);  // the recovery gives the list's mode back
    EXPECT_EQ(refusal([&] { core.uninstall(); }),
              "Removal failed and recovery was incomplete. Contact support.");
    EXPECT_EQ(contentsOf(core), before);
    EXPECT_EQ(modeOf(core.manifest()), 0600u);
    EXPECT_EQ(fs::hard_link_count(core.binary()), 2u);  // left as found
    EXPECT_EQ(fs::equivalent(core.binary(), twin), true);
}

// A file gone after the ownership check has no copy to recover from: nothing is removed.
TEST_F(RemovalTest, AFileThatVanishedBeforeItsBackupStopsTheRemoval) {
    auto core = coreFor();
    core.install();
    const auto manifest = readFile(core.manifest());
    const auto receipt = readFile(core.receipt());
    core.removalCheckpoint = [&](Step step) {
        if (step == Step::ownershipChecked) fs::remove(core.binary());
    };
    EXPECT_EQ(refusal([&] { core.uninstall(); }),
              "Installed files changed during removal. Nothing was removed.");
    EXPECT_FALSE(isPresent(core.binary()));
    EXPECT_EQ(readFile(core.manifest()), manifest);
    EXPECT_EQ(readFile(core.receipt()), receipt);
}

// A passing failure: the executable disappears after the backups, so its removal fails; the
// recovery writes all three back and the removal's own error is reported.
TEST_F(RemovalTest, ACompleteRecoveryReportsTheRemovalsOwnError) {
    auto core = coreFor();
    core.install();
    const auto before = contentsOf(core);
    core.removalCheckpoint = [&](Step step) {
        if (step == Step::backupsTaken) fs::remove(core.binary());
    };
    try {
        core.uninstall();
        ADD_FAILURE() << "the removal succeeded";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
    }
    EXPECT_EQ(contentsOf(core), before);
    EXPECT_EQ(modeOf(core.binary()), 0700u);
    EXPECT_TRUE(core.owned().has_value());
}

// The manifest vanishes after the backups, so its removal fails before anything was removed.
// With a file size limit below the executable, rewriting the untouched executable would fail:
// the recovery leaves what never changed alone and reports the removal's own error.
TEST_F(RemovalTest, ARecoveryLeavesUnchangedFilesAlone) {
    auto core = coreFor(std::string(2000, 'h'));
    core.install();
    const auto before = contentsOf(core);
    core.removalCheckpoint = [&](Step step) {
        if (step == Step::backupsTaken) fs::remove(core.manifest());
    };
    EXPECT_EQ(failureInChild([&] { core.uninstall(); }, 1000), "errno " + std::to_string(ENOENT));
    EXPECT_EQ(contentsOf(core), before);
    EXPECT_EQ(modeOf(core.manifest()), 0600u);
    EXPECT_TRUE(core.owned().has_value());
}

}  // namespace
}  // namespace lumensnap::installer
