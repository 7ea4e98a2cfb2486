#include "host/storage/usage.h"

#include "tests/host/storage/storage_fixture.h"

namespace lumensnap::host {
namespace {

class UsageTest : public StorageTest {
  protected:
    void SetUp() override {
        StorageTest::SetUp();
        makeRoot();
    }
};

TEST_F(UsageTest, CountsOnlyRegularFilesDirectlyInsideBatchDirectories) {
    EXPECT_EQ(diskBytes(rootFolder().get()), 0);
    writeFile(root() / ".lock", 0);
    writeFile(root() / "stray-in-root", 1'000);
    EXPECT_EQ(diskBytes(rootFolder().get()), 0);

    fs::create_directory(root() / "batch-a");
    fs::create_directory(root() / "partial-b");
    writeFile(root() / "batch-a/001.png", 10);
    writeFile(root() / "batch-a/002.png", 20);
    writeFile(root() / "partial-b/001.png", 5);
    writeFile(root() / "partial-b/002.png", 0);
    EXPECT_EQ(diskBytes(rootFolder().get()), 35);

    const fs::path big = home.path() / "big";
    writeFile(big, 4'096);
    fs::create_symlink(big, root() / "batch-a/003.png");
    fs::create_directory(root() / "partial-b/deeper");
    writeFile(root() / "partial-b/deeper/001.png", 4'096);
    const fs::path full = home.path() / "full";
    fs::create_directory(full);
    writeFile(full / "001.png", 4'096);
    fs::create_directory_symlink(full, root() / "batch-link");
    EXPECT_EQ(diskBytes(rootFolder().get()), 35);
}

TEST_F(UsageTest, AnUnreadableRootOrBatchIsAPlatformError) {
    EXPECT_EQ(outcomeOf([&] { diskBytes(-1); }), "platform error");
}

// Seen by the user who owns the cache, in a child that dropped to that user: a batch folder it
// cannot list leaves the count unknown, so the count fails rather than leave its bytes out.
TEST_F(UsageTest, ABatchFolderThatCannotBeListedFailsTheCount) {
    if (!canChown()) GTEST_SKIP() << "needs root to run as another user";
    const struct {
        const char* name;
        mode_t mode;
        uid_t owner;
        const char* expected;
    } cases[] = {
        {"its own, listable", 0700, otherUser, "15"},
        {"its own, not readable", 0300, otherUser, "platform error"},
        {"its own, not searchable", 0600, otherUser, "platform error"},
        {"root's, private", 0700, 0, "platform error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryHome caseHome;
        const fs::path caseRoot = testing::cacheRootIn(caseHome.path());
        fs::create_directories(caseRoot / "batch-a");
        fs::create_directories(caseRoot / "partial-b");
        writeFile(caseRoot / "batch-a/001.png", 5);
        writeFile(caseRoot / "partial-b/001.png", 10);
        testing::handOver(caseHome.path(), otherUser);
        ASSERT_EQ(::lchown((caseRoot / "partial-b").c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod((caseRoot / "partial-b").c_str(), c.mode), 0);
        const auto outcome = inChild(
            [&] {
                std::string count;
                const auto failure = outcomeOf([&] {
                    const FileDescriptor held(
                        ::open(caseRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
                    count = std::to_string(diskBytes(held.get()));
                });
                return failure.empty() ? count : failure;
            },
            otherUser);
        EXPECT_EQ(outcome, c.expected);
    }
}

}  // namespace
}  // namespace lumensnap::host
