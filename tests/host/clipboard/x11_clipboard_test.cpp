// What only the X11 clipboard has: its own targets, SelectionClear, a server
// that resets when idle, replies beyond one request, and the batch's expiry.
// What it shares with the Wayland clipboard is in held_clipboard_test.cpp.
#include "host/clipboard/x11/x11_clipboard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/clipboard/x11/x_connection.h"
#include "tests/host/clipboard/clipboard_probe.h"
#include "tests/host/clipboard/clipboard_sessions.h"
#include "tests/host/clipboard/clipboard_test.h"

namespace lumensnap::testing {
namespace {

using namespace std::chrono_literals;
using host::X11Clipboard;
using host::XConnection;
using host::XPointer;

using X11ClipboardTest = ClipboardTest<X11Session>;

TEST_F(X11ClipboardTest, ASyntheticSelectionClearDoesNotEndTheHolder) {
    X11Clipboard clipboard;
    ASSERT_TRUE(write(clipboard, {nowhere / "a.png"}));
    const pid_t holder = *clipboard.holderPID();

    const auto deadline = XConnection::Clock::now() + 5s;
    XConnection x(deadline);
    const xcb_atom_t clipboardAtom = x.atoms({"CLIPBOARD"}, deadline)[0];
    const auto owner = x.reply<xcb_get_selection_owner_reply_t>(
        xcb_get_selection_owner(x.get(), clipboardAtom).sequence, deadline);
    ASSERT_NE(owner->owner, xcb_window_t{XCB_WINDOW_NONE});
    xcb_selection_clear_event_t clear{};
    clear.response_type = XCB_SELECTION_CLEAR;
    clear.time = XCB_CURRENT_TIME;
    clear.owner = owner->owner;
    clear.selection = clipboardAtom;
    xcb_send_event(x.get(), 0, owner->owner, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&clear));
    x.flush();

    EXPECT_FALSE(processEnded(holder, 500ms));
    EXPECT_EQ(xclipRead("text/uri-list"), "file:///tmp/lumensnap-no-such-batch/a.png\r\n");
}

TEST_F(X11ClipboardTest, HolderEndsBeforeItsBatchCanExpire) {
    char pattern[] = "/tmp/lumensnap-batch-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    const std::filesystem::path batch = pattern;
    // Dates the batch folder so that the sweep may remove it 62 seconds from
    // now: the holder, ending a minute before, has 2 seconds left.
    const auto dateFolder = [&](std::int64_t secondsAgo) {
        const timespec times[2] = {{::time(nullptr) - secondsAgo, 0},
                                   {::time(nullptr) - secondsAgo, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, batch.c_str(), times, 0), 0);
    };
    dateFolder(86'400 - 62);
    X11Clipboard clipboard(shortOnceWritten<X11Session>());
    ASSERT_TRUE(write(clipboard, {batch / "001.png"}));
    const pid_t holder = *clipboard.holderPID();
    EXPECT_FALSE(processEnded(holder, 500ms));
    EXPECT_TRUE(processEnded(holder, 4s));
    EXPECT_EQ(xclipRead("text/uri-list"), std::nullopt);

    // A batch that is already that old is not offered at all.
    dateFolder(86'400 - 30);
    EXPECT_FALSE(write(clipboard, {batch / "001.png"}));
    EXPECT_EQ(xclipRead("text/uri-list"), std::nullopt);
    ::rmdir(pattern);
}

TEST_F(X11ClipboardTest, AnswersMultipleAndTimestamp) {
    X11Clipboard clipboard;
    ASSERT_TRUE(write(clipboard, {nowhere / "a b.png"}));

    const auto deadline = XConnection::Clock::now() + 5s;
    XConnection x(deadline);
    const auto atom = x.atoms({"CLIPBOARD", "MULTIPLE", "ATOM_PAIR", "text/uri-list", "image/png",
                               "TIMESTAMP", "P_MULTI", "P_URI", "P_PNG", "P_TIME"},
                              deadline);
    const xcb_window_t window = x.createWindow(0);
    const xcb_atom_t pairs[] = {atom[3], atom[7], atom[4], atom[8], atom[5], atom[9]};
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, window, atom[6], atom[2], 32, 6, pairs);
    xcb_convert_selection(x.get(), window, atom[0], atom[1], atom[6], XCB_CURRENT_TIME);
    XPointer<xcb_generic_event_t> event;
    while ((event = x.nextEvent(deadline)) &&
           (event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) {
    }
    ASSERT_TRUE(event);
    EXPECT_EQ(reinterpret_cast<xcb_selection_notify_event_t*>(event.get())->property, atom[6]);

    auto property = [&](xcb_atom_t name) {
        return x.reply<xcb_get_property_reply_t>(
            xcb_get_property(x.get(), 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024).sequence,
            deadline);
    };
    const auto answered = property(atom[6]);
    ASSERT_EQ(xcb_get_property_value_length(answered.get()), 24);
    const auto* list = static_cast<const xcb_atom_t*>(xcb_get_property_value(answered.get()));
    EXPECT_EQ(list[1], atom[7]);
    EXPECT_EQ(list[3], xcb_atom_t{XCB_ATOM_NONE});  // its file is not there
    EXPECT_EQ(list[5], atom[9]);
    const auto uris = property(atom[7]);
    EXPECT_EQ(std::string(static_cast<const char*>(xcb_get_property_value(uris.get())),
                          xcb_get_property_value_length(uris.get())),
              "file:///tmp/lumensnap-no-such-batch/a%20b.png\r\n");
    const auto time = property(atom[9]);
    EXPECT_EQ(time->type, xcb_atom_t{XCB_ATOM_INTEGER});
    ASSERT_EQ(xcb_get_property_value_length(time.get()), 4);
    EXPECT_NE(*static_cast<const std::uint32_t*>(xcb_get_property_value(time.get())), 0u);
}

// A bare X server resets when its last client leaves and hangs up on whoever
// connects meanwhile. Each commit's clear ends the previous holder, which was
// the server's only client: the commit must not leave a moment without one,
// and a connection hung up at once is tried again.
TEST_F(X11ClipboardTest, CommitsOneAfterAnotherOnAServerThatResetsWhenIdle) {
    PrivateServer server;
    DisplayVariable privateDisplay(server.display.c_str());
    for (int round = 0; round < 40; ++round) {
        const Files files = {nowhere / ("round-" + std::to_string(round) + ".png")};
        X11Clipboard clipboard;  // each commit is a new host's
        clipboard.clear();
        ASSERT_TRUE(write(clipboard, files)) << "round " << round;
        ASSERT_EQ(clipboard.readFileURLs(), files) << "round " << round;
    }
}

TEST_F(X11ClipboardTest, AConnectionHungUpByAResettingServerIsTriedAgain) {
    PrivateServer server;
    DisplayVariable privateDisplay(server.display.c_str());
    // Connections opened the moment the only other client leaves meet the
    // server's reset (most of a second each here); every one must still connect.
    for (int round = 0; round < 8; ++round) {
        std::optional<XConnection> leaving(XConnection::Clock::now() + 5s);
        leaving.reset();
        XConnection arriving(XConnection::Clock::now() + 5s);
        EXPECT_FALSE(arriving.broken()) << "round " << round;
    }
}

TEST_F(X11ClipboardTest, AListBeyondOneRequestGoesToOtherProgramsInSteps) {
    X11Clipboard clipboard;
    // 2,000 paths of 3,000 "#" each are 18 MB as URIs: more than the 16 MB an
    // X request can carry even with BIG-REQUESTS.
    const std::string name = "/" + std::string(3'000, '#');
    const Files huge(2'000, std::filesystem::path(name));
    ASSERT_TRUE(write(clipboard, huge));
    std::string uri = "file:///";
    for (int c = 0; c < 3'000; ++c) uri += "%23";
    std::string uris, paths;
    for (std::size_t i = 0; i < huge.size(); ++i) {
        uris += uri + "\r\n";
        paths += (i ? "\n" : "") + name;
    }
    const auto readURIs = xclipRead("text/uri-list", 60s);
    ASSERT_TRUE(readURIs);
    EXPECT_TRUE(*readURIs == uris) << readURIs->size() << " bytes of " << uris.size();
    const auto readPaths = xclipRead("UTF8_STRING", 60s);
    ASSERT_TRUE(readPaths);
    EXPECT_TRUE(*readPaths == paths) << readPaths->size() << " bytes of " << paths.size();
}

}  // namespace
}  // namespace lumensnap::testing
