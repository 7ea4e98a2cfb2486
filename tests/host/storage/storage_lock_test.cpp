#include "host/storage/storage_lock.h"

#include <sys/file.h>
#include <sys/sysmacros.h>

#include "tests/host/storage/storage_fixture.h"

namespace lumensnap::host {
namespace {

constexpr const char* unsafeLock = "Another copy is active or cache lock is unsafe.";

class StorageLockTest : public StorageTest {
  protected:
    void SetUp() override {
        StorageTest::SetUp();
        makeRoot();
    }
    fs::path lock() const { return root() / ".lock"; }
};

TEST_F(StorageLockTest, TheFirstLockCreatesAPrivateFileThatOutlivesIt) {
    ::umask(0);
    auto fd = lockStorage(rootFolder().get());
    ::umask(022);
    EXPECT_TRUE(fd.valid());
    EXPECT_EQ(testing::modeOf(lock()), 0600u);
    fd.reset();
    EXPECT_TRUE(fs::is_regular_file(lock()));
    EXPECT_TRUE(lockStorage(rootFolder().get()).valid());
}

TEST_F(StorageLockTest, AHeldLockRefusesASecondTaker) {
    auto holder = lockStorage(rootFolder().get());
    EXPECT_EQ(outcomeOf([&] { lockStorage(rootFolder().get()); }), unsafeLock);
    // The holder is undisturbed: its lock is still exclusive.
    const int probe = ::open(lock().c_str(), O_RDONLY);
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);
    ::close(probe);
    holder.reset();
    EXPECT_TRUE(lockStorage(rootFolder().get()).valid());
}

TEST_F(StorageLockTest, UnsafeLockFilesAreRefusedAndLeftAsTheyAre) {
    const struct {
        const char* name;
        std::function<void(const fs::path& lock)> arrange;
        const char* expected;
    } cases[] = {
        {"symbolic link to a private file",
         [](const fs::path& l) {
             const fs::path target = l.parent_path().parent_path() / "target";
             writeFile(target, 0);
             ::chmod(target.c_str(), 0600);
             fs::create_symlink(target, l);
         },
         "Could not lock private storage."},
        {"a directory", [](const fs::path& l) { fs::create_directory(l); },
         "Could not lock private storage."},
        {"mode 0644",
         [](const fs::path& l) {
             writeFile(l, 0);
             ::chmod(l.c_str(), 0644);
         },
         unsafeLock},
        {"second hard link",
         [](const fs::path& l) {
             writeFile(l, 0);
             ::chmod(l.c_str(), 0600);
             fs::create_hard_link(l, l.parent_path().parent_path() / "elsewhere");
         },
         unsafeLock},
        {"a FIFO", [](const fs::path& l) { ::mkfifo(l.c_str(), 0600); }, unsafeLock},
        // Judged before it is opened: a device is never opened at all.
        {"a device node",
         [](const fs::path& l) {
             if (::mknod(l.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) != 0) writeFile(l, 0);
             ::chmod(l.c_str(), 0600);
         },
         unsafeLock},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root());
        fs::remove(store() / "target");
        fs::remove(store() / "elsewhere");
        makeRoot();
        c.arrange(lock());
        const auto mode = testing::modeOf(lock());
        EXPECT_EQ(outcomeOf([&] { lockStorage(rootFolder().get()); }), c.expected);
        EXPECT_EQ(testing::modeOf(lock()), mode);
    }
}

TEST_F(StorageLockTest, ALockFileOfAnotherUserIsRefused) {
    if (!canChown()) GTEST_SKIP() << "needs root to hand the lock file to another user";
    writeFile(lock(), 0);
    ::chmod(lock().c_str(), 0600);
    ASSERT_EQ(::chown(lock().c_str(), otherUser, otherUser), 0);
    EXPECT_EQ(outcomeOf([&] { lockStorage(rootFolder().get()); }), unsafeLock);
}

}  // namespace
}  // namespace lumensnap::host
