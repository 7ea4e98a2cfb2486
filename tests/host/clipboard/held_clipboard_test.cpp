// What a clipboard served by a detached holder does on each back-end, seen by
// another program of the session: xclip on an X server, wl-paste and wl-copy
// on a headless sway.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "tests/host/clipboard/clipboard_probe.h"
#include "tests/host/clipboard/clipboard_sessions.h"
#include "tests/host/clipboard/clipboard_test.h"

namespace lumensnap::testing {
namespace {

using namespace std::chrono_literals;

// Default timeouts but a short read-back, for a clipboard whose read is meant
// to come back empty (which waits the whole read-back).
host::HeldClipboard::Timeouts quickReadBack() {
    host::HeldClipboard::Timeouts timeouts;
    timeouts.readBack = 1s;
    return timeouts;
}

// In this order: CTest tells the X11 tests (ClipboardTest/0) from the Wayland
// ones (ClipboardTest/1) by their number.
using Sessions = ::testing::Types<X11Session, WaylandSession>;
TYPED_TEST_SUITE(ClipboardTest, Sessions);

TYPED_TEST(ClipboardTest, WritesOddPathsThatOtherProgramsReadBackInOrder) {
    auto& session = *this->session;
    typename TypeParam::Clipboard clipboard;
    clipboard.clear();  // nothing of ours yet: empties whatever was there
    ASSERT_TRUE(this->write(clipboard, oddFiles));
    EXPECT_EQ(clipboard.readFileURLs(), oddFiles);

    EXPECT_EQ(session.read("text/uri-list"), oddURIs);
    EXPECT_EQ(session.types(), TypeParam::offeredTypes);
    const auto copied = session.read("x-special/gnome-copied-files");
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->substr(0, 5), "copy\n");
    for (const auto& type : TypeParam::pathTypes)
        EXPECT_EQ(
            session.read(type),
            "/tmp/lumensnap clip/batch-1/001.png\n/tmp/100% #sure/002.png\n/tmp/日本語 ünï/003.png")
            << type;
    EXPECT_EQ(session.read("image/jpeg"), std::nullopt);
}

TYPED_TEST(ClipboardTest, HolderIsDetachedAndHoldsNothingOfItsParent) {
    auto& session = *this->session;
    char pattern[] = "/tmp/lumensnap-clip-XXXXXX";
    const int privateFile = ::mkstemp(pattern);
    ASSERT_GE(privateFile, 0);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);  // like the browser's pipes: no close-on-exec

    pid_t holder = -1;
    {
        typename TypeParam::Clipboard clipboard;
        ASSERT_TRUE(this->write(clipboard, {nowhere / "a.png"}));
        holder = *clipboard.holderPID();
    }
    // The process that started the holder has been reaped: nothing is left
    // for the writer to wait for.
    EXPECT_EQ(this->strayChildren(), std::vector<pid_t>{});
    EXPECT_EQ(session.holders(), std::vector<pid_t>{holder});
    EXPECT_EQ(session.ownerPID(), holder);
    EXPECT_NE(::getsid(holder), ::getsid(0));
    const auto descriptors = openDescriptors(holder);
    for (const auto& target : descriptors) {
        EXPECT_NE(target, pattern);
        EXPECT_EQ(target.find("pipe:"), std::string::npos) << target;
    }
    // 0, 1 and 2 point at /dev/null; the rest are its display connection,
    // control socket and the two timers of its lifetime.
    EXPECT_EQ(std::count(descriptors.begin(), descriptors.end(), "/dev/null"), 3);
    EXPECT_LE(descriptors.size(), 7u);
    std::ifstream status("/proc/" + std::to_string(holder) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("PPid:", 0) == 0) {
            EXPECT_NE(line, "PPid:\t" + std::to_string(::getpid()));
        }

    // The clipboard outlives the object (as it outlives the host).
    EXPECT_EQ(session.read("text/uri-list"), "file:///tmp/lumensnap-no-such-batch/a.png\r\n");
    ::close(privateFile);
    ::unlink(pattern);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

TYPED_TEST(ClipboardTest, APreparedHolderWaitsAndIsTheOneThatTakesTheClipboard) {
    auto& session = *this->session;
    typename TypeParam::Clipboard clipboard;
    const auto prepared = this->prepare(clipboard);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(session.read("text/uri-list"), std::nullopt);  // it holds nothing yet

    ASSERT_TRUE(this->write(clipboard, {nowhere / "a.png"}));
    EXPECT_EQ(clipboard.holderPID(), prepared);
    EXPECT_EQ(session.ownerPID(), prepared);
    EXPECT_EQ(clipboard.readFileURLs(), Files{nowhere / "a.png"});
    EXPECT_EQ(this->strayChildren(), std::vector<pid_t>{});
}

TYPED_TEST(ClipboardTest, APreparedHolderThatIsNeverUsedEnds) {
    std::optional<pid_t> prepared;
    {
        typename TypeParam::Clipboard clipboard;
        prepared = this->prepare(clipboard);
        ASSERT_TRUE(prepared);
    }
    EXPECT_TRUE(processEnded(*prepared));
    EXPECT_EQ(this->strayChildren(), std::vector<pid_t>{});
}

TYPED_TEST(ClipboardTest, AWriteAfterThePreparedHolderEndedStartsAnother) {
    typename TypeParam::Clipboard clipboard;
    const auto prepared = this->prepare(clipboard);
    ASSERT_TRUE(prepared);
    ::kill(*prepared, SIGKILL);
    ASSERT_TRUE(processEnded(*prepared));

    ASSERT_TRUE(this->write(clipboard, {nowhere / "a.png"}));
    ASSERT_TRUE(clipboard.holderPID());
    EXPECT_NE(clipboard.holderPID(), prepared);
    EXPECT_EQ(clipboard.readFileURLs(), Files{nowhere / "a.png"});
}

TYPED_TEST(ClipboardTest, HolderEndsWhenAnotherProgramCopies) {
    auto& session = *this->session;
    typename TypeParam::Clipboard clipboard(quickReadBack());
    ASSERT_TRUE(this->write(clipboard, {nowhere / "a.png"}));
    const pid_t holder = *clipboard.holderPID();
    typename TypeParam::Offer text("some text", TypeParam::textType);
    EXPECT_TRUE(processEnded(holder));
    EXPECT_EQ(clipboard.readFileURLs(), Files{});
    EXPECT_EQ(session.read(TypeParam::textType), "some text");
}

TYPED_TEST(ClipboardTest, ASecondWriteReplacesTheFirst) {
    auto& session = *this->session;
    typename TypeParam::Clipboard first, second;
    ASSERT_TRUE(this->write(first, {nowhere / "1.png"}));
    const pid_t firstHolder = *first.holderPID();
    ASSERT_TRUE(this->write(second, {nowhere / "2.png"}));
    EXPECT_TRUE(processEnded(firstHolder));
    EXPECT_EQ(session.holders(), std::vector<pid_t>{*second.holderPID()});
    // Both read the one clipboard.
    EXPECT_EQ(first.readFileURLs(), Files{nowhere / "2.png"});
    EXPECT_EQ(second.readFileURLs(), Files{nowhere / "2.png"});
}

TYPED_TEST(ClipboardTest, ClearEndsTheHolderAndLeavesNoOwner) {
    auto& session = *this->session;
    typename TypeParam::Clipboard clipboard(quickReadBack());
    ASSERT_TRUE(this->write(clipboard, {nowhere / "a.png"}));
    const pid_t holder = *clipboard.holderPID();
    clipboard.clear();
    EXPECT_EQ(session.ownerPID(), std::nullopt);
    EXPECT_TRUE(processEnded(holder));
    EXPECT_EQ(clipboard.holderPID(), std::nullopt);
    EXPECT_EQ(session.types(), std::nullopt);
    EXPECT_EQ(session.read("text/uri-list"), std::nullopt);
    EXPECT_EQ(clipboard.readFileURLs(), Files{});
}

TYPED_TEST(ClipboardTest, ClearBeforeAnyWriteEmptiesTheClipboardForReal) {
    auto& session = *this->session;
    typename TypeParam::Offer previous("copied before", TypeParam::textType);
    typename TypeParam::Clipboard clipboard(TypeParam::shortTimeouts());
    clipboard.clear();  // nothing of ours yet: the previous owner's content goes
    EXPECT_EQ(session.read(TypeParam::textType), std::nullopt);
    EXPECT_EQ(session.types(), std::nullopt);
    EXPECT_TRUE(processEnded(previous.pid()));  // xclip and wl-copy end when they lose it
}

TYPED_TEST(ClipboardTest, ClearLeavesAnotherProgramsClipboardAlone) {
    auto& session = *this->session;
    typename TypeParam::Clipboard clipboard;
    ASSERT_TRUE(this->write(clipboard, {nowhere / "a.png"}));
    typename TypeParam::Offer text("not ours", TypeParam::textType);
    clipboard.clear();
    EXPECT_EQ(session.read(TypeParam::textType), "not ours");
}

TYPED_TEST(ClipboardTest, ReadBackAcceptsTheSameListFromAnotherOwner) {
    auto& session = *this->session;
    typename TypeParam::Clipboard clipboard;
    const Files files = {nowhere / "001.png", nowhere / "002.png"};
    ASSERT_TRUE(this->write(clipboard, files));
    const pid_t holder = *clipboard.holderPID();
    // A clipboard manager taking over with the same list: the holder has
    // nothing left to serve and ends.
    typename TypeParam::Offer manager(
        "file:///tmp/lumensnap-no-such-batch/001.png\r\n"
        "file:///tmp/lumensnap-no-such-batch/002.png\r\n",
        "text/uri-list");
    EXPECT_TRUE(processEnded(holder));
    EXPECT_EQ(clipboard.readFileURLs(), files);
    EXPECT_EQ(session.holders(), std::vector<pid_t>{});
}

TYPED_TEST(ClipboardTest, HolderEndsWithItsServer) {
    auto& session = *this->session;
    session.ownServer();
    typename TypeParam::Clipboard clipboard;
    ASSERT_TRUE(this->write(clipboard, {nowhere / "a.png"}));
    const pid_t holder = *clipboard.holderPID();
    session.stop();
    EXPECT_TRUE(processEnded(holder));
}

TYPED_TEST(ClipboardTest, HolderEndsAtTheEndOfItsLifetime) {
    auto& session = *this->session;
    auto timeouts = shortOnceWritten<TypeParam>();
    // Counted from the whole second of the folder's time: 1 to 2 seconds.
    timeouts.holderLifetime = 2s;
    timeouts.expiryMargin = 0s;
    typename TypeParam::Clipboard clipboard(timeouts);
    ASSERT_TRUE(this->write(clipboard, {nowhere / "a.png"}));
    const pid_t holder = *clipboard.holderPID();
    EXPECT_FALSE(processEnded(holder, 500ms));
    EXPECT_TRUE(processEnded(holder, 4s));
    EXPECT_EQ(session.ownerPID(), std::nullopt);
    EXPECT_EQ(session.types(), std::nullopt);
}

// Every step waits for the server under its own deadline: a server that
// accepts connections and answers nothing fails each one in time.
TYPED_TEST(ClipboardTest, AServerThatStopsAnsweringFailsEachStepInTime) {
    auto& session = *this->session;
    session.ownServer();
    const auto timeouts = TypeParam::shortTimeouts();
    typename TypeParam::Clipboard clipboard(shortOnceWritten<TypeParam>());
    ASSERT_TRUE(this->write(clipboard, {nowhere / "a.png"}));
    session.freeze();
    // A step's own deadline, with room for a loaded machine.
    const auto readBackInTime = 2 * timeouts.readBack + 1s;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(clipboard.readFileURLs(), Files{});
    EXPECT_LT(std::chrono::steady_clock::now() - start, readBackInTime);

    // A new host's clipboard, which meets the frozen server on its first connection.
    typename TypeParam::Clipboard next(timeouts);
    start = std::chrono::steady_clock::now();
    next.clear();
    EXPECT_LT(std::chrono::steady_clock::now() - start, readBackInTime);
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(this->write(next, {nowhere / "b.png"}));
    EXPECT_EQ(next.holderPID(), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, timeouts.ownership + timeouts.release + 2s);
}

TYPED_TEST(ClipboardTest, WithoutASessionTheWriteFails) {
    // The variable unset, then naming a server that does not exist.
    for (const char* value : {static_cast<const char*>(nullptr), TypeParam::unserved}) {
        SCOPED_TRACE(value ? value : "unset");
        EnvironmentVariable scope(TypeParam::variable, value);
        typename TypeParam::Clipboard clipboard(TypeParam::shortTimeouts());
        clipboard.clear();
        EXPECT_FALSE(this->write(clipboard, {nowhere / "a.png"}));
        EXPECT_EQ(clipboard.holderPID(), std::nullopt);
        EXPECT_EQ(clipboard.readFileURLs(), Files{});
        EXPECT_EQ(this->strayChildren(), std::vector<pid_t>{});
    }
}

}  // namespace
}  // namespace lumensnap::testing
