#include "host/clipboard/x11/x11_clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "host/clipboard/x11/x_connection.h"
#include "tests/host/clipboard/clipboard_probe.h"

namespace lumensnap::host {
namespace {

using namespace std::chrono_literals;
using testing::childProcesses;
using testing::clipboardOwnerPID;
using testing::DisplayVariable;
using testing::openDescriptors;
using testing::PrivateServer;
using testing::processEnded;
using testing::ProcessReaper;
using testing::XclipOffer;
using testing::xclipRead;
using Files = std::vector<std::filesystem::path>;

// Files in a folder that does not exist: a holder dates them from now.
const std::filesystem::path nowhere = "/tmp/lumensnap-no-such-batch";

const Files oddFiles = {
    "/tmp/lumensnap clip/batch-1/001.png",
    "/tmp/100% #sure/002.png",
    "/tmp/日本語 ünï/003.png",
};

X11Clipboard::Timeouts shortTimeouts() {
    X11Clipboard::Timeouts timeouts;
    timeouts.ownership = 500ms;
    timeouts.readBack = 500ms;
    timeouts.release = 500ms;
    return timeouts;
}

class X11ClipboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (tests/with-display)";
        serverKeptUp.emplace();
    }
    // Writes and remembers the holder so that the test cannot leak it.
    bool write(X11Clipboard& clipboard, const Files& files) {
        const bool written = clipboard.writeFileURLs(files);
        if (auto pid = clipboard.holderPID()) reaper.remember(*pid);
        return written;
    }
    // Prepares and returns the holder that prepare started, once it waits for
    // its request; remembered so that the test cannot leak it.
    std::optional<pid_t> prepare(X11Clipboard& clipboard);
    std::optional<testing::ServerKeeper> serverKeptUp;
    ProcessReaper reaper;
};

TEST_F(X11ClipboardTest, WritesOddPathsThatOtherProgramsReadBackInOrder) {
    X11Clipboard clipboard;
    clipboard.clear();  // nothing written yet: nothing to do
    ASSERT_TRUE(write(clipboard, oddFiles));
    EXPECT_EQ(clipboard.readFileURLs(), oddFiles);

    EXPECT_EQ(xclipRead("text/uri-list"),
              "file:///tmp/lumensnap%20clip/batch-1/001.png\r\n"
              "file:///tmp/100%25%20%23sure/002.png\r\n"
              "file:///tmp/%E6%97%A5%E6%9C%AC%E8%AA%9E%20%C3%BCn%C3%AF/003.png\r\n");
    EXPECT_EQ(xclipRead("TARGETS"),
              "TARGETS\nTIMESTAMP\nMULTIPLE\ntext/uri-list\nx-special/gnome-copied-files\n"
              "UTF8_STRING\ntext/plain;charset=utf-8\n");
    const auto copied = xclipRead("x-special/gnome-copied-files");
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->substr(0, 5), "copy\n");
    const std::string paths =
        "/tmp/lumensnap clip/batch-1/001.png\n/tmp/100% #sure/002.png\n/tmp/日本語 ünï/003.png";
    EXPECT_EQ(xclipRead("UTF8_STRING"), paths);
    EXPECT_EQ(xclipRead("text/plain;charset=utf-8"), paths);
    EXPECT_EQ(xclipRead("image/png"), std::nullopt);
}

TEST_F(X11ClipboardTest, HolderIsDetachedAndHoldsNothingOfItsParent) {
    char pattern[] = "/tmp/lumensnap-clip-XXXXXX";
    const int privateFile = ::mkstemp(pattern);
    ASSERT_GE(privateFile, 0);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);  // like the browser's pipes: no close-on-exec

    pid_t holder = -1;
    {
        X11Clipboard clipboard;
        ASSERT_TRUE(write(clipboard, {nowhere / "a.png"}));
        holder = *clipboard.holderPID();
    }
    // The process that started the holder has been reaped: nothing is left
    // for the writer to wait for.
    EXPECT_EQ(childProcesses(::getpid()), std::vector<pid_t>{});
    EXPECT_EQ(clipboardOwnerPID(), holder);
    EXPECT_NE(::getsid(holder), ::getsid(0));
    for (const auto& target : openDescriptors(holder)) {
        EXPECT_NE(target, pattern);
        EXPECT_EQ(target.find("pipe:"), std::string::npos) << target;
    }
    const auto descriptors = openDescriptors(holder);
    ASSERT_GE(descriptors.size(), 3u);
    // 0, 1 and 2 point at /dev/null; the rest are its X connection, control
    // socket and the two timers of its lifetime.
    EXPECT_EQ(std::count(descriptors.begin(), descriptors.end(), "/dev/null"), 3);
    EXPECT_LE(descriptors.size(), 7u);
    std::ifstream status("/proc/" + std::to_string(holder) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("PPid:", 0) == 0) {
            EXPECT_NE(line, "PPid:\t" + std::to_string(::getpid()));
        }

    // The clipboard outlives the object (as it outlives the host).
    EXPECT_EQ(xclipRead("text/uri-list"), "file:///tmp/lumensnap-no-such-batch/a.png\r\n");
    ::close(privateFile);
    ::unlink(pattern);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

// The holders that this test program started: they inherit its environment,
// where it names itself, so that the hosts of tests running alongside do not
// count. Called before prepare, it sets the name.
std::vector<pid_t> ourHolders() {
    const std::string pid = std::to_string(::getpid());
    ::setenv("LUMENSNAP_HOLDER_TEST", pid.c_str(), 1);
    return testing::holderProcesses("LUMENSNAP_HOLDER_TEST=" + pid);
}

// The one holder that prepare started and that now waits for its request: a
// new holder of ours whose parent is no longer this test (the process started
// first has forked it and ended). Nothing after 5 s.
std::optional<pid_t> preparedHolder(const std::vector<pid_t>& before) {
    for (int wait = 0; wait < 500; ++wait) {
        std::vector<pid_t> fresh;
        for (const pid_t pid : ourHolders())
            if (std::find(before.begin(), before.end(), pid) == before.end()) fresh.push_back(pid);
        const auto children = childProcesses(::getpid());
        if (fresh.size() == 1 &&
            std::find(children.begin(), children.end(), fresh[0]) == children.end())
            return fresh[0];
        ::usleep(10'000);
    }
    return std::nullopt;
}

std::optional<pid_t> X11ClipboardTest::prepare(X11Clipboard& clipboard) {
    const auto before = ourHolders();
    clipboard.prepare();
    const auto prepared = preparedHolder(before);
    if (prepared) reaper.remember(*prepared);
    return prepared;
}

TEST_F(X11ClipboardTest, APreparedHolderWaitsAndIsTheOneThatTakesTheClipboard) {
    X11Clipboard clipboard;
    const auto prepared = prepare(clipboard);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(xclipRead("text/uri-list"), std::nullopt);  // it holds nothing yet

    ASSERT_TRUE(write(clipboard, {nowhere / "a.png"}));
    EXPECT_EQ(clipboard.holderPID(), prepared);
    EXPECT_EQ(clipboardOwnerPID(), prepared);
    EXPECT_EQ(clipboard.readFileURLs(), Files{nowhere / "a.png"});
    EXPECT_EQ(childProcesses(::getpid()), std::vector<pid_t>{});
}

TEST_F(X11ClipboardTest, APreparedHolderThatIsNeverUsedEnds) {
    std::optional<pid_t> prepared;
    {
        X11Clipboard clipboard;
        prepared = prepare(clipboard);
        ASSERT_TRUE(prepared);
    }
    EXPECT_TRUE(processEnded(*prepared));
    EXPECT_EQ(childProcesses(::getpid()), std::vector<pid_t>{});
}

TEST_F(X11ClipboardTest, AWriteAfterThePreparedHolderEndedStartsAnother) {
    X11Clipboard clipboard;
    const auto prepared = prepare(clipboard);
    ASSERT_TRUE(prepared);
    ::kill(*prepared, SIGKILL);
    ASSERT_TRUE(processEnded(*prepared));

    ASSERT_TRUE(write(clipboard, {nowhere / "a.png"}));
    ASSERT_TRUE(clipboard.holderPID());
    EXPECT_NE(clipboard.holderPID(), prepared);
    EXPECT_EQ(clipboard.readFileURLs(), Files{nowhere / "a.png"});
}

TEST_F(X11ClipboardTest, HolderEndsWhenAnotherProgramTakesTheClipboard) {
    X11Clipboard clipboard;
    ASSERT_TRUE(write(clipboard, {nowhere / "a.png"}));
    const pid_t holder = *clipboard.holderPID();
    XclipOffer text("some text");
    EXPECT_TRUE(processEnded(holder));
    EXPECT_EQ(clipboard.readFileURLs(), Files{});
    EXPECT_EQ(xclipRead("UTF8_STRING"), "some text");
}

TEST_F(X11ClipboardTest, ClearEndsTheHolderAndLeavesNoOwner) {
    X11Clipboard clipboard;
    ASSERT_TRUE(write(clipboard, {nowhere / "a.png"}));
    const pid_t holder = *clipboard.holderPID();
    clipboard.clear();
    EXPECT_EQ(clipboardOwnerPID(), std::nullopt);
    EXPECT_TRUE(processEnded(holder));
    EXPECT_EQ(clipboard.holderPID(), std::nullopt);
    EXPECT_EQ(xclipRead("text/uri-list"), std::nullopt);
    EXPECT_EQ(clipboard.readFileURLs(), Files{});
}

TEST_F(X11ClipboardTest, ClearLeavesAnotherProgramsClipboardAlone) {
    X11Clipboard clipboard;
    ASSERT_TRUE(write(clipboard, {nowhere / "a.png"}));
    XclipOffer text("not ours");
    clipboard.clear();
    EXPECT_EQ(xclipRead("UTF8_STRING"), "not ours");
}

TEST_F(X11ClipboardTest, ClearBeforeAnyWriteEmptiesTheClipboardForReal) {
    XclipOffer previous("copied before");
    X11Clipboard clipboard(shortTimeouts());
    clipboard.clear();
    EXPECT_EQ(xclipRead("UTF8_STRING"), std::nullopt);
    EXPECT_TRUE(processEnded(previous.pid()));  // xclip ends when it loses the clipboard
    // A write that then fails leaves nothing of the previous owner behind.
    const Files huge(2'000, std::filesystem::path("/" + std::string(3'000, '#')));
    EXPECT_FALSE(write(clipboard, huge));
    EXPECT_EQ(xclipRead("UTF8_STRING"), std::nullopt);
}

TEST_F(X11ClipboardTest, ReadBackAcceptsTheSameListFromAnotherOwner) {
    X11Clipboard clipboard;
    const Files files = {nowhere / "001.png", nowhere / "002.png"};
    ASSERT_TRUE(write(clipboard, files));
    const pid_t holder = *clipboard.holderPID();
    // A clipboard manager taking over with the same list: the holder has
    // nothing left to serve and ends.
    XclipOffer manager(
        "file:///tmp/lumensnap-no-such-batch/001.png\r\n"
        "file:///tmp/lumensnap-no-such-batch/002.png\r\n",
        "text/uri-list");
    EXPECT_TRUE(processEnded(holder));
    EXPECT_EQ(clipboard.readFileURLs(), files);
}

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
    X11Clipboard clipboard(shortTimeouts());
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

TEST_F(X11ClipboardTest, ASecondWriteReplacesTheFirst) {
    X11Clipboard first, second;
    ASSERT_TRUE(write(first, {nowhere / "1.png"}));
    const pid_t firstHolder = *first.holderPID();
    ASSERT_TRUE(write(second, {nowhere / "2.png"}));
    EXPECT_TRUE(processEnded(firstHolder));
    // Both read the one clipboard.
    EXPECT_EQ(first.readFileURLs(), Files{nowhere / "2.png"});
    EXPECT_EQ(second.readFileURLs(), Files{nowhere / "2.png"});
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
    EXPECT_EQ(list[3], xcb_atom_t{XCB_ATOM_NONE});  // image/png is not offered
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

TEST_F(X11ClipboardTest, HolderEndsWithItsServerOrItsLifetime) {
    pid_t holder = -1;
    {
        PrivateServer server;
        DisplayVariable privateDisplay(server.display.c_str());
        X11Clipboard clipboard;
        ASSERT_TRUE(write(clipboard, {nowhere / "a.png"}));
        holder = *clipboard.holderPID();
        server.stop();
        EXPECT_TRUE(processEnded(holder));
    }

    auto timeouts = shortTimeouts();
    // Counted from the whole second of the folder's time: 1 to 2 seconds.
    timeouts.holderLifetime = 2s;
    timeouts.expiryMargin = 0s;
    X11Clipboard shortLived(timeouts);
    ASSERT_TRUE(write(shortLived, {nowhere / "a.png"}));
    holder = *shortLived.holderPID();
    EXPECT_FALSE(processEnded(holder, 500ms));
    EXPECT_TRUE(processEnded(holder, 4s));
    EXPECT_EQ(clipboardOwnerPID(), std::nullopt);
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

TEST_F(X11ClipboardTest, WithoutADisplayTheWriteFails) {
    DisplayVariable none(nullptr);
    X11Clipboard clipboard(shortTimeouts());
    EXPECT_FALSE(clipboard.writeFileURLs({nowhere / "a.png"}));
    EXPECT_EQ(clipboard.holderPID(), std::nullopt);
    EXPECT_EQ(clipboard.readFileURLs(), Files{});
}

TEST_F(X11ClipboardTest, ADisplayNobodyServesFailsTheWrite) {
    DisplayVariable nobody(":4711");
    X11Clipboard clipboard(shortTimeouts());
    EXPECT_FALSE(clipboard.writeFileURLs({nowhere / "a.png"}));
    EXPECT_EQ(clipboard.holderPID(), std::nullopt);
    EXPECT_EQ(childProcesses(::getpid()), std::vector<pid_t>{});
}

TEST_F(X11ClipboardTest, AServerThatStopsAnsweringFailsTheWriteInTime) {
    PrivateServer server;
    server.freeze();
    DisplayVariable frozen(server.display.c_str());
    X11Clipboard clipboard(shortTimeouts());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(clipboard.writeFileURLs({nowhere / "a.png"}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(clipboard.holderPID(), std::nullopt);
}

TEST_F(X11ClipboardTest, AServerThatStopsAnsweringAfterTheWriteFailsTheReadInTime) {
    PrivateServer server;
    DisplayVariable privateDisplay(server.display.c_str());
    X11Clipboard clipboard(shortTimeouts());
    ASSERT_TRUE(write(clipboard, {nowhere / "a.png"}));
    server.freeze();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(clipboard.readFileURLs(), Files{});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(X11ClipboardTest, AListBeyondOneRequestIsRefused) {
    // 2,000 paths of 3,000 "#" each are 18 MB as URIs: more than the 16 MB an
    // X request can carry even with BIG-REQUESTS.
    const Files huge(2'000, std::filesystem::path("/" + std::string(3'000, '#')));
    X11Clipboard clipboard;
    EXPECT_FALSE(write(clipboard, huge));
    EXPECT_EQ(clipboard.holderPID(), std::nullopt);
}

}  // namespace
}  // namespace lumensnap::host
