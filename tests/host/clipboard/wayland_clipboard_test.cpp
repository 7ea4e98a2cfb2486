// What only the Wayland clipboard has: readers that take the list through a
// pipe (and may never read it), the session's choice of clipboard, and X11
// programs reading through sway's Xwayland. What it shares with the X11
// clipboard is in held_clipboard_test.cpp.
#include "host/clipboard/wayland/wayland_clipboard.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "host/clipboard/desktop_clipboard.h"
#include "host/clipboard/selection_contents.h"
#include "host/clipboard/wayland/data_device.h"
#include "tests/host/clipboard/clipboard_probe.h"
#include "tests/host/clipboard/clipboard_sessions.h"
#include "tests/host/clipboard/clipboard_test.h"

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
