// A process of the same user swaps a folder along the cache path for a link to an outside
// folder while the host works: between two messages, in the middle of the expiry sweep, and
// in the milliseconds between the clipboard write and the completion record. Nothing outside
// may be created, changed or removed.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "host/clipboard/memory_clipboard.h"
#include "host/common/bridge_error.h"
#include "host/storage/cache_root.h"
#include "host/transfer/transfer.h"
#include "tests/host/transfer/png_fixture.h"
#include "tests/reliability/support/batch_script.h"
#include "tests/reliability/support/tree_snapshot.h"
#include "tests/support/host_process.h"
#include "tests/support/stored_images.h"

namespace lumensnap::reliability {
namespace {

namespace fs = std::filesystem;
using Files = std::vector<fs::path>;

const std::string batchID = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Moves `folder` aside and leaves a link to `outside` in its place.
void swapForLink(const fs::path& folder, const fs::path& outside) {
    fs::rename(folder, folder.string() + ".aside");
    fs::create_directory_symlink(outside, folder);
}

// Runs a hook at the clipboard's read-back, the window before the completion record.
class HookedClipboard final : public host::Clipboard {
  public:
    void clear() override { items.clear(); }
    bool writeFileURLs(const Files& files) override {
        items = files;
        return true;
    }
    Files readFileURLs() override {
        if (hook) hook();
        return items;
    }
    Files items;
    std::function<void()> hook;
};

class SwappedFolder : public ::testing::Test {
  protected:
    SwappedFolder() {
        fs::create_directory(outside);
        std::ofstream(outside / testing::manyImageNames(batchID, 1)[0]) << "not the host's";
        std::ofstream(outside / "keep.txt") << "keep";
    }

    // Sends every message of a one-image batch up to (not including) message `stop`,
    // after calling `before` ahead of it; returns the refusal text of that message, if any.
    std::string runUntil(host::Transfer& transfer, const std::string& stop,
                         const std::function<void()>& before) {
        for (const auto& message : batchMessages(batchID, {testing::encodePNG({4, 3})})) {
            if (message["op"] == stop) before();
            try {
                padded = simdjson::padded_string(message.dump());
                transfer.handle(parser.parse(padded).get_object().value());
            } catch (const host::BridgeError& refusal) {
                return refusal.message;
            }
            if (message["op"] == stop) return "";
        }
        return "";
    }

    testing::TemporaryHome home;
    testing::TemporaryHome elsewhere;
    fs::path outside = elsewhere.path() / "outside";
    simdjson::dom::parser parser;
    simdjson::padded_string padded;
};

TEST_F(SwappedFolder, TheRootSwappedBetweenMessagesIsNeverWrittenOrEmptied) {
    const fs::path root = testing::cacheRootIn(home.path());
    for (const std::string stop : {"endImage", "commit"}) {
        SCOPED_TRACE(stop);
        const auto before = snapshot(outside);
        HookedClipboard clipboard;
        {
            host::Transfer transfer(host::openCacheRoot(home.path()), clipboard);
            const auto refusal = runUntil(transfer, stop, [&] { swapForLink(root, outside); });
            EXPECT_NE(refusal, "");
            EXPECT_TRUE(clipboard.items.empty());
        }  // abandons the batch
        EXPECT_TRUE(compare(before, snapshot(outside)).empty())
            << describe(compare(before, snapshot(outside)));
        fs::remove(root);
        fs::remove_all(root.string() + ".aside");
    }
}

TEST_F(SwappedFolder, TheBatchSwappedDuringTheClipboardReadBackGetsNoRecordOutside) {
    const fs::path root = testing::cacheRootIn(home.path());
    const auto before = snapshot(outside);
    HookedClipboard clipboard;
    clipboard.hook = [&] { swapForLink(root / ("batch-" + batchID), outside); };
    {
        host::Transfer transfer(host::openCacheRoot(home.path()), clipboard);
        EXPECT_EQ(runUntil(transfer, "", [] {}),
                  "Final clipboard write failed. Previous clipboard cannot be restored. "
                  "Download PNGs instead.");
    }
    EXPECT_TRUE(clipboard.items.empty());
    EXPECT_TRUE(compare(before, snapshot(outside)).empty())
        << describe(compare(before, snapshot(outside)));
}

TEST_F(SwappedFolder, AnAgedBatchSwappedAsTheSweepOpensItLosesNothingOutside) {
    const fs::path root = testing::cacheRootIn(home.path());
    const auto names = testing::manyImageNames(batchID, 999);
    for (const auto& name : names) std::ofstream(outside / name) << "theirs";
    const auto before = snapshot(outside);
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        { host::openCacheRoot(home.path()); }
        const fs::path aged = root / ("partial-" + batchID);
        fs::create_directory(aged);
        ::chmod(aged.c_str(), 0700);
        for (const auto& name : names) std::ofstream(aged / name) << "x";
        timespec times[2] = {{::time(nullptr) - 1'000, 0}, {::time(nullptr) - 1'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, aged.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);

        // The swap follows the sweep's first look inside the batch: its listing, since the
        // folder is held without opening it for reading. By then the batch may already be
        // gone, and there is nothing left to swap.
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(::inotify_add_watch(watch, aged.c_str(), IN_OPEN | IN_ACCESS), 0);
        std::thread watcher([&] {
            char event[4096];
            std::error_code gone;
            if (::read(watch, event, sizeof event) <= 0) return;
            fs::rename(aged, aged.string() + ".aside", gone);
            if (!gone) fs::create_directory_symlink(outside, aged, gone);
        });
        HookedClipboard clipboard;
        { host::Transfer transfer(host::openCacheRoot(home.path()), clipboard); }
        watcher.join();
        ::close(watch);
        EXPECT_TRUE(compare(before, snapshot(outside)).empty())
            << describe(compare(before, snapshot(outside)));
        fs::remove(aged);
        fs::remove_all(aged.string() + ".aside");
    }
}

}  // namespace
}  // namespace lumensnap::reliability
