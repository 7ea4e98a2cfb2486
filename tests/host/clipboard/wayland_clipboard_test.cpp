// The Wayland clipboard under a real compositor (headless sway), read by
// wl-paste as any Wayland application would, and by xclip through sway's
// Xwayland as any X11 application would.
#include "host/clipboard/wayland/wayland_clipboard.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "host/clipboard/desktop_clipboard.h"
#include "host/clipboard/selection_contents.h"
#include "host/clipboard/wayland/data_device.h"
#include "tests/host/clipboard/clipboard_probe.h"
#include "tests/host/clipboard/headless_sway.h"

namespace lumensnap::host {
namespace {

using namespace std::chrono_literals;
using testing::HeadlessSway;
using testing::holderProcesses;
using testing::openDescriptors;
using testing::processEnded;
using testing::ProcessReaper;
using testing::WlCopyOffer;
using testing::wlPaste;
using testing::wlPasteTypes;
using Files = std::vector<std::filesystem::path>;

// Files in a folder that does not exist: a holder dates them from now.
const std::filesystem::path nowhere = "/tmp/lumensnap-no-such-batch";

const Files oddFiles = {
    "/tmp/lumensnap clip/batch-1/001.png",
    "/tmp/100% #sure/002.png",
    "/tmp/日本語 ünï/003.png",
};
const std::string oddURIs =
    "file:///tmp/lumensnap%20clip/batch-1/001.png\r\n"
    "file:///tmp/100%25%20%23sure/002.png\r\n"
    "file:///tmp/%E6%97%A5%E6%9C%AC%E8%AA%9E%20%C3%BCn%C3%AF/003.png\r\n";

// Sets or unsets an environment variable for one scope.
class Variable {
  public:
    Variable(const char* name, const char* value) : name(name) {
        if (const char* old = std::getenv(name)) previous = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~Variable() {
        if (previous)
            ::setenv(name, previous->c_str(), 1);
        else
            ::unsetenv(name);
    }

  private:
    const char* name;
    std::optional<std::string> previous;
};

WaylandClipboard::Timeouts shortTimeouts() {
    WaylandClipboard::Timeouts timeouts;
    timeouts.ownership = 1s;
    timeouts.readBack = 1s;
    timeouts.release = 1s;
    timeouts.send = 300ms;
    return timeouts;
}

class WaylandClipboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "starts sway as uid 65534, which needs root";
        if (!HeadlessSway::available()) GTEST_SKIP() << "needs sway, wl-clipboard and Xwayland";
        sway.emplace();
    }
    // Writes and remembers the holder so that the test cannot leak it.
    bool write(WaylandClipboard& clipboard, const Files& files) {
        const bool written = clipboard.writeFileURLs(files);
        if (auto pid = clipboard.holderPID()) reaper.remember(*pid);
        return written;
    }
    std::vector<pid_t> holders() const {
        return holderProcesses("XDG_RUNTIME_DIR=" + sway->runtimeDir().string());
    }

    ProcessReaper reaper;
    std::optional<HeadlessSway> sway;
};

TEST_F(WaylandClipboardTest, WaylandAndX11ProgramsReadTheFilesInOrder) {
    WaylandClipboard clipboard;
    ASSERT_TRUE(write(clipboard, oddFiles));
    EXPECT_EQ(clipboard.readFileURLs(), oddFiles);

    EXPECT_EQ(wlPaste("text/uri-list"), oddURIs);
    EXPECT_EQ(wlPasteTypes(),
              "text/uri-list\nx-special/gnome-copied-files\ntext/plain;charset=utf-8\n");
    const auto copied = wlPaste("x-special/gnome-copied-files");
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->substr(0, 5), "copy\n");
    EXPECT_EQ(
        wlPaste("text/plain;charset=utf-8"),
        "/tmp/lumensnap clip/batch-1/001.png\n/tmp/100% #sure/002.png\n/tmp/日本語 ünï/003.png");
    EXPECT_EQ(wlPaste("image/png"), std::nullopt);
    // X11 programs on sway's Xwayland see the same list.
    EXPECT_EQ(sway->xclipRead("text/uri-list"), oddURIs);
}

TEST_F(WaylandClipboardTest, HolderIsDetachedAndHoldsNothingOfItsParent) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);  // like the browser's pipes: no close-on-exec
    pid_t holder = -1;
    {
        WaylandClipboard clipboard;
        ASSERT_TRUE(write(clipboard, {nowhere / "a.png"}));
        holder = *clipboard.holderPID();
    }
    EXPECT_EQ(holders(), std::vector<pid_t>{holder});
    EXPECT_NE(::getsid(holder), ::getsid(0));
    const auto descriptors = openDescriptors(holder);
    for (const auto& target : descriptors)
        EXPECT_EQ(target.find("pipe:"), std::string::npos) << target;
    // /dev/null three times, its Wayland connection, control socket and two timers.
    EXPECT_EQ(std::count(descriptors.begin(), descriptors.end(), "/dev/null"), 3);
    EXPECT_LE(descriptors.size(), 7u);
    EXPECT_EQ(wlPaste("text/uri-list"), "file:///tmp/lumensnap-no-such-batch/a.png\r\n");
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

TEST_F(WaylandClipboardTest, HolderEndsWhenAnotherProgramCopies) {
    WaylandClipboard clipboard;
    ASSERT_TRUE(write(clipboard, {nowhere / "a.png"}));
    const pid_t holder = *clipboard.holderPID();
    WlCopyOffer text("other text");
    EXPECT_TRUE(processEnded(holder));
    EXPECT_EQ(clipboard.readFileURLs(), Files{});
    EXPECT_EQ(wlPaste("text/plain"), "other text");
}

TEST_F(WaylandClipboardTest, ASecondWriteReplacesTheFirstHolder) {
    WaylandClipboard first, second;
    ASSERT_TRUE(write(first, {nowhere / "1.png"}));
    const pid_t firstHolder = *first.holderPID();
    ASSERT_TRUE(write(second, {nowhere / "2.png"}));
    EXPECT_TRUE(processEnded(firstHolder));
    EXPECT_EQ(holders(), std::vector<pid_t>{*second.holderPID()});
    EXPECT_EQ(first.readFileURLs(), Files{nowhere / "2.png"});
}

TEST_F(WaylandClipboardTest, ClearEmptiesTheClipboardForReal) {
    {
        WlCopyOffer previous("copied before");
        WaylandClipboard clipboard(shortTimeouts());
        clipboard.clear();  // nothing of ours yet: the previous owner's content goes
        EXPECT_EQ(wlPasteTypes(), std::nullopt);
        EXPECT_TRUE(processEnded(previous.pid()));  // wl-copy ends when cancelled
    }
    WaylandClipboard clipboard(shortTimeouts());
    ASSERT_TRUE(write(clipboard, {nowhere / "a.png"}));
    const pid_t holder = *clipboard.holderPID();
    clipboard.clear();
    EXPECT_TRUE(processEnded(holder));
    EXPECT_EQ(clipboard.holderPID(), std::nullopt);
    EXPECT_EQ(wlPasteTypes(), std::nullopt);
    EXPECT_EQ(clipboard.readFileURLs(), Files{});
}

TEST_F(WaylandClipboardTest, ReadBackAcceptsTheSameListFromAnotherOwner) {
    WaylandClipboard clipboard;
    const Files files = {nowhere / "001.png", nowhere / "002.png"};
    ASSERT_TRUE(write(clipboard, files));
    const pid_t holder = *clipboard.holderPID();
    WlCopyOffer manager(
        "file:///tmp/lumensnap-no-such-batch/001.png\r\n"
        "file:///tmp/lumensnap-no-such-batch/002.png\r\n",
        "text/uri-list");
    EXPECT_TRUE(processEnded(holder));
    EXPECT_EQ(clipboard.readFileURLs(), files);
    EXPECT_EQ(holders(), std::vector<pid_t>{});
}

TEST_F(WaylandClipboardTest, AReaderThatNeverReadsCannotWedgeTheHolder) {
    // About 300 KB of URIs: more than a pipe holds, so the holder's write blocks.
    Files many;
    for (int i = 0; i < 1'000; ++i)
        many.push_back(nowhere / (std::string(280, 'x') + std::to_string(i) + ".png"));
    WaylandClipboard clipboard(shortTimeouts());
    ASSERT_TRUE(write(clipboard, many));

    WaylandConnection connection(WaylandConnection::Clock::now() + 2s);
    DataDevice device(connection);
    connection.roundtrip(WaylandConnection::Clock::now() + 2s);
    ASSERT_TRUE(device.selection());
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    receiveOffer(device.selection()->proxy, "text/uri-list", ends[1]);
    ::close(ends[1]);
    connection.flush(WaylandConnection::Clock::now() + 2s);
    // ends[0] is never read. The holder gives that reader up and serves the next.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(clipboard.readFileURLs(), many);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    ::close(ends[0]);
}

TEST_F(WaylandClipboardTest, ReadersThatNeverReadHoldUpNoOtherReader) {
    Files many;
    for (int i = 0; i < 1'000; ++i)
        many.push_back(nowhere / (std::string(280, 'x') + std::to_string(i) + ".png"));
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
        receiveOffer(device.selection()->proxy, "text/uri-list", ends[1]);
        ::close(ends[1]);
        neverRead.push_back(ends[0]);
    }
    connection.roundtrip(WaylandConnection::Clock::now() + 2s);
    // Served one after another, these ten would hold the next reader for 20 s.
    EXPECT_EQ(clipboard.readFileURLs(), many);
    EXPECT_EQ(wlPaste("text/uri-list"), selectionContents(many).uriList);
    for (const int end : neverRead) ::close(end);
}

TEST_F(WaylandClipboardTest, HolderEndsWithItsCompositor) {
    WaylandClipboard clipboard;
    ASSERT_TRUE(write(clipboard, {nowhere / "a.png"}));
    const pid_t holder = *clipboard.holderPID();
    sway->stop();
    EXPECT_TRUE(processEnded(holder));
}

TEST_F(WaylandClipboardTest, ACompositorThatStopsAnsweringFailsEachStepInTime) {
    WaylandClipboard clipboard(shortTimeouts());
    ASSERT_TRUE(write(clipboard, {nowhere / "a.png"}));
    sway->freeze();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(clipboard.readFileURLs(), Files{});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

    WaylandClipboard next(shortTimeouts());
    start = std::chrono::steady_clock::now();
    next.clear();
    EXPECT_FALSE(write(next, {nowhere / "b.png"}));
    EXPECT_EQ(next.holderPID(), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(WaylandClipboardTest, WithoutACompositorTheWriteFails) {
    for (const char* display : {static_cast<const char*>(nullptr), "wayland-no-such-socket"}) {
        Variable session("WAYLAND_DISPLAY", display);
        WaylandClipboard clipboard(shortTimeouts());
        clipboard.clear();
        EXPECT_FALSE(write(clipboard, {nowhere / "a.png"}));
        EXPECT_EQ(clipboard.holderPID(), std::nullopt);
        EXPECT_EQ(clipboard.readFileURLs(), Files{});
    }
}

TEST_F(WaylandClipboardTest, TheSessionPicksItsClipboard) {
    EXPECT_EQ(chooseDesktopClipboard(), DesktopChoice::wayland);
    {
        Variable x11Session("WAYLAND_DISPLAY", nullptr);
        EXPECT_EQ(chooseDesktopClipboard(), DesktopChoice::x11);
    }
    {
        Variable gone("WAYLAND_DISPLAY", "wayland-no-such-socket");
        EXPECT_EQ(chooseDesktopClipboard(), DesktopChoice::x11);
    }
    // The desktop's clipboard in a Wayland session is the one wl-paste reads.
    DesktopClipboard desktop;
    desktop.clear();
    ASSERT_TRUE(desktop.writeFileURLs({nowhere / "a.png"}));
    for (const pid_t holder : holders()) reaper.remember(holder);
    EXPECT_EQ(desktop.readFileURLs(), Files{nowhere / "a.png"});
    EXPECT_EQ(wlPaste("text/uri-list"), "file:///tmp/lumensnap-no-such-batch/a.png\r\n");
}

}  // namespace
}  // namespace lumensnap::host
