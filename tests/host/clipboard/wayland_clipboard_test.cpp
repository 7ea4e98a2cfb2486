// What only the Wayland clipboard has: readers that take each target through a
// pipe (and may never read it), the screenshots themselves as text/html and
// image/png made from the stored files as they are read, the session's choice
// of clipboard, and X11 programs reading through sway's Xwayland. What it
// shares with the X11 clipboard is in held_clipboard_test.cpp.
#include "host/clipboard/wayland/wayland_clipboard.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>

#include "host/clipboard/desktop_clipboard.h"
#include "host/clipboard/selection_contents.h"
#include "host/clipboard/wayland/data_device.h"
#include "host/common/limits.h"
#include "tests/host/clipboard/clipboard_probe.h"
#include "tests/host/clipboard/clipboard_sessions.h"
#include "tests/host/clipboard/clipboard_test.h"
#include "tests/host/clipboard/headless_sway.h"
#include "tests/host/clipboard/stored_batch.h"
#include "tests/support/sanitizer_build.h"

namespace lumensnap::testing {
namespace {

using namespace std::chrono_literals;
using host::DataDevice;
using host::WaylandClipboard;
using host::WaylandConnection;

using WaylandClipboardTest = ClipboardTest<WaylandSession>;

// About 300 KB of URIs: more than a pipe holds, so the holder's write blocks.
Files manyFiles() {
    Files many;
    for (int i = 0; i < 1'000; ++i)
        many.push_back(nowhere / (std::string(280, 'x') + std::to_string(i) + ".png"));
    return many;
}

// Three screenshots whose text/html is well over what the pipes between the
// holder and a reader hold.
const std::vector<std::size_t> threeScreenshots = {600'000, 300'000, 200'000};

// Whether html holds each stored screenshot, in order, as an <img> with alt
// text and its PNG bytes in a data: URI.
void expectScreenshotsIn(const std::optional<std::string>& html, const StoredBatch& batch) {
    ASSERT_TRUE(html);
    const auto images = inlineImages(*html);
    ASSERT_EQ(images.size(), batch.pngs().size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE("screenshot " + std::to_string(i + 1));
        ASSERT_TRUE(images[i].alt);
        EXPECT_FALSE(images[i].alt->empty());
        ASSERT_TRUE(images[i].png);
        EXPECT_TRUE(*images[i].png == batch.pngs()[i]);  // megabytes: not to be printed
    }
}

// Whether part is where whole begins, and shorter.
bool cutShort(const std::optional<std::string>& part, const std::string& whole) {
    return part && part->size() < whole.size() && whole.compare(0, part->size(), *part) == 0;
}

// Waits until the process holds this many pipes (it holds one for each
// reader it serves).
bool holdsPipes(pid_t pid, std::size_t count, std::chrono::milliseconds wait = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto descriptors = openDescriptors(pid);
        if (static_cast<std::size_t>(std::count_if(
                descriptors.begin(), descriptors.end(),
                [](const std::string& target) { return target.starts_with("pipe:"); })) == count)
            return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        ::usleep(10'000);
    }
}

// The peak resident memory of a process, in KiB.
long peakResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return -1;
}

TEST_F(WaylandClipboardTest, EveryOfferedTypeHoldsWhatTheStoredFilesHold) {
    const StoredBatch batch(threeScreenshots);
    WaylandClipboard clipboard;
    ASSERT_TRUE(write(clipboard, batch.files()));

    const auto contents = host::selectionContents(batch.files());
    EXPECT_EQ(wlPaste("text/uri-list"), contents.uriList);
    EXPECT_EQ(wlPaste("x-special/gnome-copied-files"), contents.copiedFiles);
    EXPECT_EQ(wlPaste("text/plain;charset=utf-8"), contents.pathText);
    const auto png = wlPaste("image/png");
    ASSERT_TRUE(png);
    EXPECT_TRUE(*png == batch.pngs()[0]);
    expectScreenshotsIn(wlPaste("text/html"), batch);
}

// A whole batch inline is more than a hundred megabytes of HTML, made as the
// reader takes it: the holder never holds it.
TEST_F(WaylandClipboardTest, AWholeBatchReadsAsHTMLWhileTheHolderStaysSmall) {
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < 40; ++i) sizes.push_back(2'000'000 + 1'000 * i);
    ASSERT_LE(std::accumulate(sizes.begin(), sizes.end(), std::int64_t{0}), host::maxBatch);
    const StoredBatch batch(sizes);
    host::HeldClipboard::Timeouts timeouts;
    // This reader (wl-paste, and this program collecting 100 MB) may stop for a while on a
    // loaded machine; how soon a stalled reader is given up is not what this test is about.
    timeouts.send = 10s;
    WaylandClipboard clipboard(timeouts);
    ASSERT_TRUE(write(clipboard, batch.files()));
    const pid_t holder = *clipboard.holderPID();

    expectScreenshotsIn(wlPaste("text/html", 60s), batch);
    const long peak = peakResidentKiB(holder);
    RecordProperty("holderPeakKiB", std::to_string(peak));
    // The sanitizer's own allocator and shadow memory say nothing of the holder's.
    if (!addressSanitizerBuild) {
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, 16 * 1024);
    }
}

// Ten readers that stop with their pipes full, then ten more as the host
// releases the clipboard: each is given up a step's deadline after it stopped,
// and none holds up another reader or the holder's end.
TEST_F(WaylandClipboardTest, StalledReadersAreGivenUpAndHoldUpNobody) {
    const StoredBatch batch(threeScreenshots);
    host::HeldClipboard::Timeouts timeouts;  // 2 s for each step of a reader
    timeouts.release = 10s;  // a holder killed at the end of it did not end by itself
    WaylandClipboard clipboard(timeouts);
    ASSERT_TRUE(write(clipboard, batch.files()));
    const pid_t holder = *clipboard.holderPID();
    const auto whole = wlPaste("text/html");
    expectScreenshotsIn(whole, batch);

    std::vector<std::unique_ptr<StalledPaste>> stalled;
    for (int i = 0; i < 10; ++i) stalled.push_back(std::make_unique<StalledPaste>("text/html"));
    ASSERT_TRUE(holdsPipes(holder, 10));
    EXPECT_TRUE(wlPaste("text/html") == whole);
    EXPECT_TRUE(holdsPipes(holder, 0, timeouts.send + 5s));  // closed at their deadlines
    for (auto& paste : stalled) EXPECT_TRUE(cutShort(paste->finish(), *whole));
    EXPECT_FALSE(processEnded(holder, 0ms));

    stalled.clear();
    for (int i = 0; i < 10; ++i) stalled.push_back(std::make_unique<StalledPaste>("text/html"));
    ASSERT_TRUE(holdsPipes(holder, 10));
    const auto start = std::chrono::steady_clock::now();
    clipboard.clear();
    EXPECT_LT(std::chrono::steady_clock::now() - start, timeouts.send + 5s);
    EXPECT_TRUE(processEnded(holder));
    for (auto& paste : stalled) EXPECT_TRUE(cutShort(paste->finish(), *whole));
}

// A stored file cut short while a reader takes it, and one removed: each ends
// the read that needed it, and nothing else.
TEST_F(WaylandClipboardTest, AStoredFileThatCannotBeReadEndsOnlyItsRead) {
    const StoredBatch batch(threeScreenshots);
    WaylandClipboard clipboard;
    ASSERT_TRUE(write(clipboard, batch.files()));
    const pid_t holder = *clipboard.holderPID();
    const auto whole = wlPaste("text/html");
    ASSERT_TRUE(whole);

    StalledPaste png("image/png");
    ASSERT_TRUE(holdsPipes(holder, 1));  // under way: the start of the file is read
    std::filesystem::resize_file(batch.files()[0], 1'000);
    EXPECT_TRUE(cutShort(png.finish(), batch.pngs()[0]));

    std::filesystem::remove(batch.files()[1]);
    const auto html = wlPaste("text/html");
    EXPECT_TRUE(!html || cutShort(html, *whole));

    EXPECT_FALSE(processEnded(holder, 0ms));
    EXPECT_EQ(wlPaste("text/uri-list"), host::selectionContents(batch.files()).uriList);
    EXPECT_TRUE(holdsPipes(holder, 0));
}

TEST_F(WaylandClipboardTest, X11ProgramsOnXwaylandReadTheSameList) {
    WaylandClipboard clipboard;
    ASSERT_TRUE(write(clipboard, oddFiles));
    EXPECT_EQ(session->sway.xclipRead("text/uri-list"), oddURIs);
}

TEST_F(WaylandClipboardTest, AReaderThatNeverReadsCannotWedgeTheHolder) {
    const Files many = manyFiles();
    WaylandClipboard clipboard(shortOnceWritten<WaylandSession>());
    ASSERT_TRUE(write(clipboard, many));

    WaylandConnection connection(WaylandConnection::Clock::now() + 2s);
    DataDevice device(connection);
    connection.roundtrip(WaylandConnection::Clock::now() + 2s);
    ASSERT_TRUE(device.selection());
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    host::receiveOffer(device.selection()->proxy, "text/uri-list", ends[1]);
    ::close(ends[1]);
    connection.flush(WaylandConnection::Clock::now() + 2s);
    // ends[0] is never read. The holder gives that reader up and serves the next.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(clipboard.readFileURLs(), many);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    ::close(ends[0]);
}

TEST_F(WaylandClipboardTest, ReadersThatNeverReadHoldUpNoOtherReader) {
    const Files many = manyFiles();
    WaylandClipboard clipboard;  // each reader may take 2 s, the read-back 5 s
    ASSERT_TRUE(write(clipboard, many));

    WaylandConnection connection(WaylandConnection::Clock::now() + 2s);
    DataDevice device(connection);
    connection.roundtrip(WaylandConnection::Clock::now() + 2s);
    ASSERT_TRUE(device.selection());
    std::vector<int> neverRead;
    for (int i = 0; i < 10; ++i) {
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        host::receiveOffer(device.selection()->proxy, "text/uri-list", ends[1]);
        ::close(ends[1]);
        neverRead.push_back(ends[0]);
    }
    connection.roundtrip(WaylandConnection::Clock::now() + 2s);
    // Served one after another, these ten would hold the next reader for 20 s.
    EXPECT_EQ(clipboard.readFileURLs(), many);
    EXPECT_EQ(wlPaste("text/uri-list"), host::selectionContents(many).uriList);
    for (const int end : neverRead) ::close(end);
}

TEST_F(WaylandClipboardTest, TheSessionPicksItsClipboard) {
    EXPECT_EQ(host::chooseDesktopClipboard(), host::DesktopChoice::wayland);
    {
        EnvironmentVariable x11Session("WAYLAND_DISPLAY", nullptr);
        EXPECT_EQ(host::chooseDesktopClipboard(), host::DesktopChoice::x11);
    }
    {
        EnvironmentVariable gone("WAYLAND_DISPLAY", "wayland-no-such-socket");
        EXPECT_EQ(host::chooseDesktopClipboard(), host::DesktopChoice::x11);
    }
    // The desktop's clipboard in a Wayland session is the one wl-paste reads.
    host::DesktopClipboard desktop;
    desktop.clear();
    ASSERT_TRUE(desktop.writeFileURLs({nowhere / "a.png"}));
    for (const pid_t holder : session->holders()) reaper.remember(holder);
    EXPECT_EQ(desktop.readFileURLs(), Files{nowhere / "a.png"});
    EXPECT_EQ(wlPaste("text/uri-list"), "file:///tmp/lumensnap-no-such-batch/a.png\r\n");
}

}  // namespace
}  // namespace lumensnap::testing
