/*
 * Checks that makeRoom frees space by deleting finished batches from the oldest on, stops as soon
 * as the new one fits, and returns the bytes still held. One test lays out removable and protected
 * batches of known size, calls makeRoom twice, and compares its answers with diskBytes and with
 * the folders left.
 */
#include "host/storage/batch_room.h"

#include <sys/stat.h>

#include "host/storage/image_names.h"
#include "host/storage/usage.h"
#include "tests/host/storage/storage_fixture.h"

namespace lumensnap::host {
namespace {

// The first character must be a hexadecimal digit for the result to look like a UUID; it alone
// tells the batches apart.
std::string uuidStarting(char first) {
    return std::string(1, first) + "123abcd-4567-89ef-ABCD-0123456789ab";
}

class BatchRoomTest : public StorageTest {
  protected:
    void SetUp() override {
        StorageTest::SetUp();
        makeRoot();
    }
    // A batch directory holding one image of `bytes` and whatever else is named, aged as asked.
    fs::path batch(const std::string& name, long ageSeconds, std::size_t bytes,
                   const std::vector<std::string>& others = {"complete.json"}) {
        const fs::path dir = root() / name;
        fs::create_directory(dir);
        ::chmod(dir.c_str(), 0700);
        writeFile(
            dir / imageFileName({2026, 12, 18, 12, 40, 12}, name.substr(name.find('-') + 1), 1),
            bytes);
        // These are empty, so a batch adds exactly `bytes` to the usage and the sums below stay
        // simple.
        for (const auto& other : others) writeFile(dir / other, 0);
        age(dir, ageSeconds);
        return dir;
    }
};

TEST_F(BatchRoomTest, TakesTheOldestRemovableBatchesUntilTheNewOneFits) {
    // The oldest folder of all, yet it must stay: a "partial-" folder is not taken to make room.
    const auto receiving = batch("partial-" + uuidStarting('a'), 7'200, 100);
    const auto foreign = batch("batch-" + uuidStarting('b'), 7'100, 100, {"notes.txt"});
    const fs::path outside = home.path() / "outside";
    fs::create_directory(outside);
    writeFile(outside / "keep.png", 100);
    fs::create_directory_symlink(outside, root() / ("batch-" + uuidStarting('c')));
    const auto oldest = batch("batch-" + uuidStarting('d'), 5'000, 100);
    const auto older = batch("batch-" + uuidStarting('e'), 4'000, 100);
    const auto kept = batch("batch-" + uuidStarting('f'), 3'000, 100);
    const auto young = batch("batch-" + uuidStarting('0'), 100, 100);
    const auto newest = batch("batch-" + uuidStarting('1'), 50, 10);

    // From here on root is the held descriptor and hides the fixture's root() path.
    const auto root = rootFolder();
    const std::int64_t before = diskBytes(root.get());
    // Six batches of 100 bytes and one of 10. The 100 bytes behind the link to the outside folder
    // are not counted.
    ASSERT_EQ(before, 610);
    // Two batches of 100 bytes must go: the foreign one is refused, so the two
    // oldest of ours go and nothing else.
    const std::int64_t after = makeRoom(root.get(), {.usage = before,
                                                     .needed = 50,
                                                     .ceiling = 460,
                                                     .kept = "batch-" + uuidStarting('f'),
                                                     .inUse = std::chrono::seconds(300)});
    // 610 + 50 is over 460, and so is 510 + 50 after one removal. After the second, 410 + 50 is
    // exactly 460, which counts as fitting.
    EXPECT_EQ(after, 410);
    EXPECT_EQ(diskBytes(root.get()), after);
    EXPECT_FALSE(fs::exists(oldest));
    EXPECT_FALSE(fs::exists(older));
    for (const auto& stays : {receiving, foreign, kept, young, newest})
        EXPECT_TRUE(fs::exists(stays)) << stays;
    EXPECT_TRUE(fs::exists(foreign / "notes.txt"));
    EXPECT_TRUE(fs::exists(outside / "keep.png"));

    // When nothing else may go the answer is what the batches still hold, and
    // the caller refuses on it.
    EXPECT_EQ(makeRoom(root.get(), {.usage = after,
                                    .needed = 1'000,
                                    .ceiling = 460,
                                    .kept = "batch-" + uuidStarting('f')}),
              after);
    // Old enough to go, and 1,000 bytes can never fit under 460, so only being named in .kept
    // saves it.
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_TRUE(fs::exists(young));
}

}  // namespace
}  // namespace lumensnap::host
