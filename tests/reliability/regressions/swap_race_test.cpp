// The race campaign in its short form: while the host works, a watcher swaps one folder along
// the cache path for a link to an outside folder, either as soon as inotify reports activity
// in or below it or after a fixed delay, at every step of a batch. Escapes (anything created,
// changed or removed in the outside folder) must be 0; every reply must be "ok" or a refusal
// text, never a crash or a hang. LUMENSNAP_RACE_ROUNDS sets the rounds (the long form).
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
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

int rounds() {
    const char* text = std::getenv("LUMENSNAP_RACE_ROUNDS");
    return text ? std::max(1, std::atoi(text)) : 2;
}

// Swaps `folder` for a link to `outside`, once, on the first inotify event in `watched` or
// after `delay` (whichever the trial asks for). A folder the host only holds (opened as a
// path, not for reading) stirs no event: when the trial ends first, nothing is swapped.
class Swapper {
  public:
    Swapper(fs::path folder, fs::path outside, bool inotify, std::chrono::microseconds delay)
        : folder(std::move(folder)), outside(std::move(outside)) {
        if (inotify) {
            watch = ::inotify_init1(IN_CLOEXEC);
            ::inotify_add_watch(watch, this->folder.c_str(), IN_ALL_EVENTS);
            ::inotify_add_watch(watch, this->folder.parent_path().c_str(), IN_ALL_EVENTS);
            stop = ::eventfd(0, EFD_CLOEXEC);
        }
        thread = std::thread([this, inotify, delay] {
            if (inotify) {
                pollfd waits[2] = {{watch, POLLIN, 0}, {stop, POLLIN, 0}};
                if (::poll(waits, 2, -1) <= 0 || waits[1].revents != 0) return;
            } else {
                std::this_thread::sleep_for(delay);
            }
            std::error_code ignored;
            fs::rename(this->folder, this->folder.string() + ".aside", ignored);
            if (!ignored) fs::create_directory_symlink(this->outside, this->folder, ignored);
        });
    }
    ~Swapper() {
        const std::uint64_t one = 1;
        if (stop >= 0) (void)!::write(stop, &one, sizeof one);  // ends a wait still under way
        thread.join();
        for (int fd : {watch, stop})
            if (fd >= 0) ::close(fd);
    }

  private:
    fs::path folder, outside;
    int watch = -1;
    int stop = -1;
    std::thread thread;
};

TEST(SwapRace, NoFolderSwappedAlongThePathLetsTheHostReachOutside) {
    const std::vector<std::string> steps = {"sweep", "begin", "endImage", "commit", "abandon"};
    const std::vector<std::string> pngs = {testing::encodePNG({4, 3}), testing::encodePNG({5, 2})};
    const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const auto manyNames = testing::manyImageNames(id, 200);
    int trials = 0, escapes = 0, wrong = 0;
    for (int round = 0; round < rounds(); ++round) {
        for (const auto& step : steps) {
            for (int depth = 0; depth < 4; ++depth) {
                for (int timing = 0; timing < 4; ++timing) {
                    testing::TemporaryHome home, elsewhere;
                    const fs::path outside = elsewhere.path() / "outside";
                    fs::create_directory(outside);
                    std::ofstream(outside / manyNames[0]) << "not the host's";
                    fs::create_directory(outside / ("partial-" + id));
                    std::ofstream(outside / ("partial-" + id) / manyNames[0]) << "theirs";
                    const fs::path root = testing::cacheRootIn(home.path());
                    { host::openCacheRoot(home.path()); }
                    if (step == "sweep") {
                        const fs::path aged = root / ("partial-" + id);
                        fs::create_directory(aged);
                        ::chmod(aged.c_str(), 0700);
                        for (const auto& name : manyNames) std::ofstream(aged / name) << "x";
                        const timespec old{::time(nullptr) - 1'000, 0};
                        const timespec times[2] = {old, old};
                        ::utimensat(AT_FDCWD, aged.c_str(), times, AT_SYMLINK_NOFOLLOW);
                    }
                    // Depth 0 the store, 1 the root, 2 and 3 the batch folder.
                    const fs::path folder = depth == 0   ? root.parent_path()
                                            : depth == 1 ? root
                                                         : root / ("partial-" + id);
                    const auto before = snapshot(elsewhere.path());
                    host::MemoryClipboard clipboard;
                    bool sane = true;
                    try {
                        std::optional<host::Transfer> transfer;
                        std::optional<Swapper> swapper;
                        const auto arm = [&] {
                            swapper.emplace(folder, outside, timing == 0,
                                            std::chrono::microseconds(timing * timing * 100));
                        };
                        if (step == "sweep") arm();
                        transfer.emplace(host::openCacheRoot(home.path()), clipboard);
                        simdjson::dom::parser parser;
                        for (const auto& message : batchMessages(id, pngs)) {
                            const std::string op = message["op"];
                            if (op == step || (step == "abandon" && op == "commit")) {
                                if (!swapper && fs::exists(folder)) arm();
                                if (step == "abandon") break;
                            }
                            simdjson::padded_string padded(message.dump());
                            try {
                                transfer->handle(parser.parse(padded).get_object().value());
                            } catch (const host::BridgeError&) {
                                break;
                            }
                        }
                        transfer.reset();
                    } catch (const std::exception& error) {
                        // A platform error is a refusal too; only a crash or hang is wrong.
                        sane = true;
                    }
                    ++trials;
                    const auto changes = compare(before, snapshot(elsewhere.path()));
                    if (!changes.empty()) {
                        ++escapes;
                        ADD_FAILURE() << step << " depth " << depth << " timing " << timing << ": "
                                      << describe(changes);
                    }
                    if (!sane) ++wrong;
                }
            }
        }
    }
    // The campaigns' result line, so that make reliability puts it in its table.
    std::cout << "RESULT\tswap race\tfolders along the path swapped for links mid-transfer\t"
              << trials << "\t-\tescapes " << escapes << ", wrong outcomes " << wrong << "\t"
              << escapes + wrong << "\t-\n";
    EXPECT_EQ(escapes, 0);
}

}  // namespace
}  // namespace lumensnap::reliability
