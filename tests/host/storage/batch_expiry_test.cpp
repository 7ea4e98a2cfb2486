#include "host/storage/batch_expiry.h"

#include <sys/stat.h>

#include "host/storage/image_names.h"
#include "tests/host/storage/storage_fixture.h"

namespace lumensnap::host {
namespace {

const std::string uuid = "0123abcd-4567-89ef-ABCD-0123456789ab";
// The names the host gives a batch's images in this layout.
const std::string first = imageFileName({2026, 12, 18, 12, 40, 12}, uuid, 1);
const std::string second = imageFileName({2026, 12, 18, 12, 40, 12}, uuid, 2);
const std::string third = imageFileName({2026, 12, 18, 12, 40, 12}, uuid, 3);

class ExpiryTest : public StorageTest {
  protected:
    void SetUp() override {
        StorageTest::SetUp();
        makeRoot();
    }
    // A batch directory holding the named entries (files of 10 bytes), aged as asked.
    fs::path batch(const std::string& name, long ageSeconds,
                   const std::vector<std::string>& files = {first, "complete.json"}) {
        const fs::path dir = root() / name;
        fs::create_directory(dir);
        ::chmod(dir.c_str(), 0700);
        for (const auto& file : files) writeFile(dir / file, 10);
        age(dir, ageSeconds);
        return dir;
    }
};

TEST_F(ExpiryTest, BatchesGoOnlyWhenPastTheirAge) {
    const auto oldBatch = batch("batch-" + uuid, 86'401);
    const auto youngBatch = batch("batch-" + std::string(uuid).replace(0, 1, "f"), 86'000);
    const auto oldPartial = batch("partial-" + uuid, 601, {first});
    // Young by a margin: a loaded machine can take a second between ageing and sweeping.
    const auto youngPartial = batch("partial-" + std::string(uuid).replace(0, 1, "f"), 590);
    const auto oldEmpty = batch("partial-" + std::string(uuid).replace(0, 1, "e"), 601, {});
    cleanOld(rootFolder().get());
    EXPECT_FALSE(fs::exists(oldBatch));
    EXPECT_TRUE(fs::exists(youngBatch / first));
    EXPECT_FALSE(fs::exists(oldPartial));
    EXPECT_TRUE(fs::exists(youngPartial / "complete.json"));
    EXPECT_FALSE(fs::exists(oldEmpty));
}

// A batch stored before the files got their described names expires all the same: kept, it
// would count against the cache for good.
TEST_F(ExpiryTest, ABatchOfTheEarlierNamesExpires) {
    const auto earlier = batch("batch-" + uuid, 86'401, {"001.png", "002.png", "complete.json"});
    cleanOld(rootFolder().get());
    EXPECT_FALSE(fs::exists(earlier));
}

TEST_F(ExpiryTest, AnythingThatDoesNotLookLikeOurBatchStaysWhole) {
    const auto badName = batch("batch-old", 100'000);
    const auto strayFile = batch("batch-" + uuid, 100'000, {first, "notes.txt"});
    const auto symlinked = batch("partial-" + uuid, 1'000, {});
    const fs::path victim = home.path() / "victim.png";
    writeFile(victim, 5);
    fs::create_symlink(victim, symlinked / first);
    age(symlinked, 1'000);
    const auto subdirectory =
        batch("partial-" + std::string(uuid).replace(0, 1, "f"), 1'000, {first});
    fs::create_directory(subdirectory / second);
    age(subdirectory, 1'000);
    writeFile(root() / "batch-0123", 4);
    writeFile(root() / ".lock", 0);
    const fs::path victimDir = home.path() / "victim-dir";
    fs::create_directory(victimDir);
    writeFile(victimDir / first, 3);
    fs::create_directory_symlink(victimDir,
                                 root() / ("batch-" + std::string(uuid).replace(0, 1, "e")));

    cleanOld(rootFolder().get());

    EXPECT_TRUE(fs::exists(badName / first));
    EXPECT_TRUE(fs::exists(strayFile / first));
    EXPECT_TRUE(fs::exists(strayFile / "notes.txt"));
    EXPECT_TRUE(fs::is_symlink(symlinked / first));
    EXPECT_TRUE(fs::exists(victim));
    EXPECT_TRUE(fs::exists(subdirectory / first));
    EXPECT_TRUE(fs::exists(root() / "batch-0123"));
    EXPECT_TRUE(fs::exists(root() / ".lock"));
    EXPECT_TRUE(fs::exists(victimDir / first));
}

TEST_F(ExpiryTest, ABatchOfAnotherUserStays) {
    if (!canChown()) GTEST_SKIP() << "needs root to hand a batch to another user";
    const auto foreign = batch("batch-" + uuid, 100'000);
    ASSERT_EQ(::chown(foreign.c_str(), otherUser, otherUser), 0);
    const auto foreignFile = batch("partial-" + uuid, 1'000);
    ASSERT_EQ(::chown((foreignFile / first).c_str(), otherUser, otherUser), 0);
    cleanOld(rootFolder().get());
    EXPECT_TRUE(fs::exists(foreign / first));
    EXPECT_TRUE(fs::exists(foreignFile / first));
}

TEST_F(ExpiryTest, AnAgedBatchWithAForeignHardLinkIsStillSwept) {
    if (!canChown()) GTEST_SKIP() << "needs root to hand a file to another user";
    // Another user's file, linked into an aged batch: "commit" could never pass it.
    const fs::path theirs = home.path() / "theirs.png";
    writeFile(theirs, 7);
    ASSERT_EQ(::chown(theirs.c_str(), otherUser, otherUser), 0);
    const auto linked = batch("partial-" + uuid, 1'000, {first});
    fs::create_hard_link(theirs, linked / second);
    age(linked, 1'000);
    // Their file with no other name is theirs alone: that batch stays.
    const auto sole = batch("batch-" + uuid, 100'000, {first});
    ASSERT_EQ(::chown((sole / first).c_str(), otherUser, otherUser), 0);

    cleanOld(rootFolder().get());

    EXPECT_FALSE(fs::exists(linked));
    EXPECT_EQ(fs::file_size(theirs), 7u);
    EXPECT_TRUE(fs::exists(sole / first));
}

TEST_F(ExpiryTest, SafeRemoveBatchRefusalsLeaveEverything) {
    const auto good = batch("partial-" + uuid, 0);
    const auto stray = batch("batch-" + uuid, 0, {first, "x.png"});
    const auto socketDir = batch("partial-" + std::string(uuid).replace(0, 1, "f"), 0, {});
    ASSERT_EQ(::mknod((socketDir / third).c_str(), S_IFSOCK | 0600, 0), 0);
    const fs::path outside = home.path() / "outside";
    fs::create_directory(outside);
    writeFile(outside / first, 3);
    const std::string linkName = "batch-" + std::string(uuid).replace(0, 1, "e");
    fs::create_directory_symlink(outside, root() / linkName);

    const struct {
        const char* name;
        std::string batch;
        const char* expected;
    } cases[] = {
        {"a path, not a name", "../Clipboard/batch-" + uuid, "Refused an unsafe cleanup path."},
        {"name without an identifier", "batch-", "Refused an unsafe cleanup path."},
        {"missing", "batch-" + std::string(uuid).replace(0, 1, "a"),
         "Refused unsafe batch cleanup."},
        {"a link to an outside folder", linkName, "Refused unsafe batch cleanup."},
        {"unexpected name inside", stray.filename(), "Unexpected file in batch; cleanup skipped."},
        {"socket inside", socketDir.filename(), "Unsafe file in batch; cleanup skipped."},
    };
    const auto held = rootFolder();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcomeOf([&] { safeRemoveBatch(held.get(), c.batch); }), c.expected);
    }
    EXPECT_TRUE(fs::exists(outside / first));
    EXPECT_TRUE(fs::exists(stray / first));
    EXPECT_TRUE(fs::exists(fs::symlink_status(socketDir / third)));

    EXPECT_EQ(outcomeOf([&] { safeRemoveBatch(held.get(), good.filename()); }), "");
    EXPECT_FALSE(fs::exists(good));
}

TEST_F(ExpiryTest, AHeldBatchMovedAwayFromItsNameIsLeftAsItIs) {
    // Held, then swapped for a link to an outside folder: neither is emptied.
    const auto held = batch("partial-" + uuid, 0, {first, second});
    FileDescriptor folder(::open(held.c_str(), O_RDONLY | O_DIRECTORY));
    const fs::path outside = home.path() / "outside";
    fs::create_directory(outside);
    writeFile(outside / first, 3);
    const fs::path aside = store() / "aside";
    fs::rename(held, aside);
    fs::create_directory_symlink(outside, held);

    EXPECT_EQ(
        outcomeOf([&] { safeRemoveBatch(rootFolder().get(), held.filename(), folder.get()); }),
        "Refused unsafe batch cleanup.");
    EXPECT_TRUE(fs::exists(outside / first));
    EXPECT_TRUE(fs::is_symlink(held));
    EXPECT_TRUE(fs::exists(aside / second));
}

}  // namespace
}  // namespace lumensnap::host
