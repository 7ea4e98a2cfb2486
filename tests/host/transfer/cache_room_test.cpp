#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/clipboard/memory_clipboard.h"
#include "host/common/bridge_error.h"
#include "host/storage/cache_root.h"
#include "host/storage/image_names.h"
#include "host/transfer/transfer.h"
#include "layout/platform_layout.h"
#include "tests/host/transfer/png_fixture.h"
#include "tests/support/host_process.h"

namespace lumensnap::host {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t MiB = 1'048'576;
const std::string storageFull =
    "Temporary storage is full. Remove old Lumensnap batches or wait for expiry.";
const std::string sizeLimit = "Image order or size limit failed.";

std::string batchID(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", n, n);
    return text;
}

// A complete batch the cache already holds, aged as asked.
struct StoredBatch {
    long ageSeconds;
    std::int64_t bytes;
};

// Transfers under a fresh home, one host's Transfer for each batch, against an in-memory clipboard.
class CacheRoomTest : public ::testing::Test {
  protected:
    fs::path root() const { return home.cacheRoot(); }
    fs::path folderOf(int n) const { return root() / ("batch-" + batchID(n)); }

    // Batch n holding one image of `bytes` (a sparse file: only its size counts) and its record.
    void store(int n, const StoredBatch& batch) {
        openCacheRoot(home.path());  // the root as the host makes it
        const fs::path folder = folderOf(n);
        fs::create_directory(folder);
        ::chmod(folder.c_str(), 0700);
        const fs::path image = folder / imageFileName({2026, 12, 18, 12, 0, 0}, batchID(n), 1);
        const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, batch.bytes), 0);
        ::close(fd);
        const int record = ::open((folder / "complete.json").c_str(), O_WRONLY | O_CREAT, 0600);
        ::close(record);
        timespec times[2];
        times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - batch.ageSeconds;
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    Reply send(Transfer& transfer, const nlohmann::json& json) {
        message = simdjson::padded_string(json.dump());
        return transfer.handle(parser.parse(message).get_object().value());
    }

    // Sends batch n of one PNG through a new host's transfer: "" when it was
    // committed, else the refusal. afterBegin runs once "begin" is answered.
    std::string copy(
        int n, const std::string& png, std::chrono::seconds inUse = batchInUseTime,
        const std::function<void()>& afterBegin = [] {}) {
        try {
            Transfer transfer(openCacheRoot(home.path()), clipboard, inUse);
            send(transfer, {{"op", "begin"}, {"v", 1}, {"batch", batchID(n)}, {"count", 1}});
            afterBegin();
            send(transfer, {{"op", "image"},
                            {"v", 1},
                            {"index", 1},
                            {"bytes", png.size()},
                            {"mime", "image/png"}});
            constexpr std::size_t piece = 98'304;  // base64 of it fills one chunk message
            for (std::size_t offset = 0; offset < png.size(); offset += piece) {
                send(transfer, {{"op", "chunk"},
                                {"v", 1},
                                {"index", 1},
                                {"offset", offset},
                                {"data", testing::base64(png.substr(offset, piece))}});
                transfer.settle();
            }
            send(transfer, {{"op", "endImage"}, {"v", 1}, {"index", 1}});
            send(transfer, {{"op", "commit"}, {"v", 1}});
        } catch (const BridgeError& error) {
            return error.message;
        }
        return "";
    }

    bool clipboardFilesExist() const {
        if (clipboard.items.empty()) return false;
        for (const auto& file : clipboard.items)
            if (!fs::exists(file)) return false;
        return true;
    }

    testing::TemporaryHome home;
    MemoryClipboard clipboard;
    simdjson::dom::parser parser;
    simdjson::padded_string message;
};

// Eight copies of 40 full-HD screenshots a day used to fill the cache for 24 hours.
TEST_F(CacheRoomTest, SequentialBatchesKeepFittingWhileTheClipboardsBatchStays) {
    if (!layout::fullCacheMakesRoom) GTEST_SKIP() << "the reference layout keeps every batch a day";
    const std::string png = testing::pngOfSize(3'000'000);
    // Nothing is young here: every batch but the clipboard's may go at once.
    const std::chrono::seconds noneInUse{0};
    for (int n = 1; n <= 120; ++n) {
        bool heldAfterBegin = true;
        const auto outcome = copy(n, png, noneInUse, [&] {
            // Making room never takes the files still on the clipboard.
            heldAfterBegin = n == 1 || clipboardFilesExist();
        });
        ASSERT_EQ(outcome, "") << "batch " << n;
        ASSERT_TRUE(heldAfterBegin) << "batch " << n;
        ASSERT_TRUE(clipboardFilesExist()) << "batch " << n;
        ASSERT_EQ(clipboard.items.front().parent_path(), folderOf(n));
    }
    // Batches were removed, oldest first, and only as many as needed.
    EXPECT_FALSE(fs::exists(folderOf(1)));
    EXPECT_TRUE(fs::exists(folderOf(100)));
}

struct RoomCase {
    const char* what;
    std::vector<StoredBatch> stored;  // batch 1, 2, …; the youngest is the clipboard's
    std::int64_t imageBytes;
    std::string outcome;    // "" when the new batch is committed
    std::set<int> removed;  // the stored batches gone afterwards
};

TEST_F(CacheRoomTest, RemovesOnlyOldBatchesOffTheClipboardAndRefusesAsBeforeWhenThatIsNotEnough) {
    if (!layout::fullCacheMakesRoom) GTEST_SKIP() << "the reference layout keeps every batch a day";
    const RoomCase cases[] = {
        {"the oldest go first, only as many as needed",
         {{7200, 100 * MiB}, {3600, 60 * MiB}, {120, 40 * MiB}, {60, 50 * MiB}},
         100'000,
         "",
         {1}},
        {"the clipboard's batch stays, however old",
         {{7200, 50 * MiB}, {400, 200 * MiB}},
         100'000,
         "",
         {1}},
        {"still full with every old batch gone",
         {{3600, 20 * MiB}, {120, 140 * MiB}, {60, 120 * MiB}},
         100'000,
         storageFull,
         {1}},
        {"room left, but not for this image",
         {{3600, 20 * MiB}, {120, 130 * MiB}, {60, 120 * MiB}},
         8 * MiB,
         sizeLimit,
         {1}},
    };
    int next = 1;
    for (const auto& room : cases) {
        SCOPED_TRACE(room.what);
        fs::remove_all(root());
        clipboard.items.clear();
        const int first = next;
        for (const auto& batch : room.stored) store(next++, batch);
        EXPECT_EQ(copy(next++, testing::pngOfSize(static_cast<std::size_t>(room.imageBytes))),
                  room.outcome);
        for (int n = first; n < first + std::ssize(room.stored); ++n)
            EXPECT_EQ(fs::exists(folderOf(n)), !room.removed.contains(n - first + 1))
                << "batch " << n - first + 1;
    }
}

TEST_F(CacheRoomTest, TheReferenceLayoutRefusesAFullCacheAndRemovesNothing) {
    if (layout::fullCacheMakesRoom) GTEST_SKIP() << "the Linux edition makes room";
    store(1, {7200, 150 * MiB});
    store(2, {3600, 110 * MiB});
    EXPECT_EQ(copy(3, testing::pngOfSize(100'000)), storageFull);
    EXPECT_TRUE(fs::exists(folderOf(1)));
    EXPECT_TRUE(fs::exists(folderOf(2)));

    fs::remove_all(folderOf(2));
    store(2, {3600, 100 * MiB});  // 250 MiB: begins, but an 8 MiB image no longer fits
    EXPECT_EQ(copy(3, testing::pngOfSize(8 * MiB)), sizeLimit);
    EXPECT_TRUE(fs::exists(folderOf(1)));
}

}  // namespace
}  // namespace lumensnap::host
