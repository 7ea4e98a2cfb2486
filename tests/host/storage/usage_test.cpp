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

}  // namespace
}  // namespace lumensnap::host
