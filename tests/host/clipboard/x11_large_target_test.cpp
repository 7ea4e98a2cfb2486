// The screenshots themselves on the X11 clipboard: text/html with each one
// inline and image/png, far larger than one property, handed over in steps
// (INCR) to readers that take them at their own pace, or stop taking them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/clipboard/x11/x11_clipboard.h"
#include "host/clipboard/x11/x_connection.h"
#include "tests/host/clipboard/clipboard_probe.h"
#include "tests/host/clipboard/clipboard_sessions.h"
#include "tests/host/clipboard/clipboard_test.h"
#include "tests/support/sanitizer_build.h"

namespace lumensnap::testing {
namespace {

using namespace std::chrono_literals;
using host::X11Clipboard;
using host::XConnection;
using Clock = XConnection::Clock;

std::string fileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Padded base64 of the standard alphabet, or nothing when the text is anything else.
std::optional<std::string> decodeBase64(std::string_view text) {
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.size() % 4 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t at = 0; at < text.size(); at += 4) {
        std::uint32_t group = 0;
        int padding = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[at + k];
            if (c == '=' && at + 4 == text.size() && k >= 2) {
                ++padding;
                group <<= 6;
                continue;
            }
            const auto value = alphabet.find(c);
            if (padding > 0 || value == std::string_view::npos) return std::nullopt;
            group = group << 6 | static_cast<std::uint32_t>(value);
        }
        bytes += static_cast<char>(group >> 16);
        if (padding < 2) bytes += static_cast<char>(group >> 8 & 0xff);
        if (padding < 1) bytes += static_cast<char>(group & 0xff);
    }
    return bytes;
}

struct ImageElement {
    std::string alt;
    std::string src;
};

// The img elements of an HTML text in order, with their attributes as written.
std::vector<ImageElement> imageElements(const std::string& html) {
    std::vector<ImageElement> images;
    for (auto at = html.find("<img "); at != std::string::npos; at = html.find("<img ", at + 1)) {
        const auto end = html.find('>', at);
        if (end == std::string::npos) break;
        const std::string_view element(html.data() + at, end - at);
        const auto attribute = [&](std::string_view name) {
            const std::string opening = " " + std::string(name) + "=\"";
            const auto from = element.find(opening);
            if (from == std::string_view::npos) return std::string();
            const auto begin = from + opening.size();
            return std::string(element.substr(begin, element.find('"', begin) - begin));
        };
        images.push_back({attribute("alt"), attribute("src")});
    }
    return images;
}

// One img element per screenshot, in order, each with its alt text and its
// file's very bytes as a data URI.
void expectScreenshotsInHTML(const std::string& html, const Files& files) {
    const auto images = imageElements(html);
    ASSERT_EQ(images.size(), files.size());
    constexpr std::string_view scheme = "data:image/png;base64,";
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        EXPECT_EQ(images[i].alt,
                  "Screenshot " + std::to_string(i + 1) + " of " + std::to_string(files.size()));
        ASSERT_TRUE(images[i].src.starts_with(scheme)) << images[i].src.substr(0, 40);
        const auto bytes = decodeBase64(std::string_view(images[i].src).substr(scheme.size()));
        ASSERT_TRUE(bytes);
        EXPECT_TRUE(*bytes == fileBytes(files[i])) << bytes->size() << " bytes decoded";
    }
}

// A reader written with xcb as another application's would be: asks for a
// target and takes the answer step by step, or stops taking it. Its window
// selects no events (it looks at its properties instead), so what the holder
// selects on it shows alone.
class RawRequestor {
  public:
    // One answer as it comes in.
    struct Answer {
        explicit Answer(xcb_atom_t property) : property(property) {}
        xcb_atom_t property;
        std::string bytes;
        bool incr = false;      // announced as INCR, taken in steps
        bool complete = false;  // the whole answer, or the closing empty step, was taken
    };

    RawRequestor() : x(Clock::now() + 5s), window(x.createWindow(0)) {
        const auto atoms = x.atoms({"CLIPBOARD", "INCR", "MULTIPLE", "ATOM_PAIR"}, soon());
        clipboard = atoms[0];
        incrType = atoms[1];
        multiple = atoms[2];
        atomPair = atoms[3];
    }

    xcb_atom_t atom(const std::string& name) { return x.atoms({name}, soon())[0]; }

    // Whether the owner answered with the property; nothing when it did not answer in time.
    std::optional<bool> ask(xcb_atom_t target, xcb_atom_t property) {
        xcb_convert_selection(x.get(), window, clipboard, target, property, XCB_CURRENT_TIME);
        const auto deadline = soon();
        while (auto event = x.nextEvent(deadline)) {
            if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) continue;
            const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
            if (notify->requestor == window) return notify->property == property;
        }
        return std::nullopt;
    }

    // ICCCM MULTIPLE: these targets into these properties with one request.
    std::optional<bool> askMultiple(const std::vector<std::pair<xcb_atom_t, xcb_atom_t>>& pairs) {
        std::vector<xcb_atom_t> list;
        for (const auto& [target, property] : pairs) list.insert(list.end(), {target, property});
        const xcb_atom_t property = atom("LUMENSNAP_TEST_PAIRS");
        xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, window, property, atomPair, 32,
                            static_cast<std::uint32_t>(list.size()), list.data());
        return ask(multiple, property);
    }

    // Asks for the target and takes the INCR announcement, but never deletes it.
    bool askAndStall(xcb_atom_t target, xcb_atom_t property) {
        if (ask(target, property) != true) return false;
        const auto value = get(property, false);
        return value && value->first == incrType;
    }

    // Takes what the owner has put in the answer's property since the last
    // step, deleting it, which asks for the next; false when nothing was there.
    bool step(Answer& answer) {
        const auto value = get(answer.property, true);
        if (!value) return false;
        if (value->first == incrType) {
            answer.incr = true;
        } else {
            answer.bytes += value->second;
            answer.complete = !answer.incr || value->second.empty();
        }
        return true;
    }

    // Steps each answer until all are complete, the holder gives up on this
    // window, or the deadline.
    void finish(std::span<Answer> answers, Clock::time_point deadline) {
        while (Clock::now() < deadline) {
            if (std::all_of(answers.begin(), answers.end(), [](auto& a) { return a.complete; }))
                return;
            // Looked at first: whatever the holder wrote before it stopped
            // watching is there to be taken below.
            const bool watching = watched();
            bool moved = false;
            for (auto& answer : answers)
                if (!answer.complete) moved = step(answer) || moved;
            if (moved) continue;
            if (!watching) return;
            std::this_thread::sleep_for(1ms);
        }
    }

    // Whether the holder watches this window for property changes (no one else does).
    bool watched() {
        const auto attributes = x.reply<xcb_get_window_attributes_reply_t>(
            xcb_get_window_attributes(x.get(), window).sequence, soon());
        return attributes->all_event_masks & XCB_EVENT_MASK_PROPERTY_CHANGE;
    }

  private:
    static Clock::time_point soon() { return Clock::now() + 5s; }

    // The property's type and bytes, or nothing when it does not exist.
    std::optional<std::pair<xcb_atom_t, std::string>> get(xcb_atom_t property, bool remove) {
        const auto value = x.reply<xcb_get_property_reply_t>(
            xcb_get_property(x.get(), remove, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                             (64u << 20) / 4)
                .sequence,
            soon());
        if (value->type == XCB_ATOM_NONE) return std::nullopt;
        const auto* bytes = static_cast<const char*>(xcb_get_property_value(value.get()));
        return std::pair(value->type,
                         std::string(bytes, bytes + xcb_get_property_value_length(value.get())));
    }

    XConnection x;
    const xcb_window_t window;
    xcb_atom_t clipboard = XCB_ATOM_NONE, incrType = XCB_ATOM_NONE, multiple = XCB_ATOM_NONE,
               atomPair = XCB_ATOM_NONE;
};

// Waits until the holder no longer watches the requestor's window: it has
// given the transfer up.
bool droppedBy(RawRequestor& requestor, Clock::time_point deadline) {
    while (requestor.watched()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The resident memory that a process has ever held at most, in bytes.
std::optional<std::uint64_t> peakResidentBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return std::nullopt;
}

// Screenshot-sized stand-ins, made once: the PNG signature, then bytes that
// do not compress, as a 1920x1080 screenshot's do not. Forty of them stay
// under a batch's limit of 80 MiB.
class X11LargeClipboardTest : public ClipboardTest<X11Session> {
  protected:
    static void TearDownTestSuite() {
        if (!folder.empty()) std::filesystem::remove_all(folder);
        folder.clear();
        made.clear();
    }

    static Files screenshots(std::size_t count) {
        if (folder.empty()) {
            char pattern[] = "/tmp/lumensnap-screenshots-XXXXXX";
            if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
            folder = pattern;
        }
        while (made.size() < count) {
            const std::size_t index = made.size();
            char name[16];
            std::snprintf(name, sizeof name, "%03zu.png", index + 1);
            const auto file = folder / name;
            std::string bytes = "\x89PNG\r\n\x1a\n";
            bytes.resize(2'000'000 + 2'000 * index);
            std::mt19937_64 random(index);
            for (std::size_t at = 8; at + 8 <= bytes.size(); at += 8) {
                const std::uint64_t word = random();
                std::memcpy(bytes.data() + at, &word, 8);
            }
            std::ofstream(file, std::ios::binary) << bytes;
            made.push_back(file);
        }
        return Files(made.begin(), made.begin() + static_cast<std::ptrdiff_t>(count));
    }

    static inline std::filesystem::path folder;
    static inline Files made;
};

TEST_F(X11LargeClipboardTest, ServesTheScreenshotsAsHTMLAndPNG) {
    const Files files = screenshots(3);
    X11Clipboard clipboard;
    ASSERT_TRUE(write(clipboard, files));
    EXPECT_EQ(clipboard.readFileURLs(), files);

    const auto png = xclipRead("image/png", 30s);
    ASSERT_TRUE(png);
    EXPECT_TRUE(*png == fileBytes(files[0])) << png->size() << " bytes";
    const auto html = xclipRead("text/html", 30s);
    ASSERT_TRUE(html);
    expectScreenshotsInHTML(*html, files);

    // Both at once with the list, in one MULTIPLE request: two transfers in
    // steps to one window, taken in turns.
    RawRequestor reader;
    using Answer = RawRequestor::Answer;
    std::vector<Answer> answers = {Answer(reader.atom("P_HTML")), Answer(reader.atom("P_PNG")),
                                   Answer(reader.atom("P_URIS"))};
    ASSERT_EQ(reader.askMultiple({{reader.atom("text/html"), answers[0].property},
                                  {reader.atom("image/png"), answers[1].property},
                                  {reader.atom("text/uri-list"), answers[2].property}}),
              true);
    reader.finish(answers, Clock::now() + 30s);
    EXPECT_TRUE(answers[0].incr && answers[0].complete);
    EXPECT_TRUE(answers[0].bytes == *html);
    EXPECT_TRUE(answers[1].incr && answers[1].complete);
    EXPECT_TRUE(answers[1].bytes == *png);
    EXPECT_FALSE(answers[2].incr);
    EXPECT_EQ(answers[2].bytes, xclipRead("text/uri-list"));
    // Done with the window, the holder no longer watches it.
    EXPECT_FALSE(reader.watched());
}

TEST_F(X11LargeClipboardTest, FortyScreenshotsGoAsHTMLInStepsWhileTheHolderStaysSmall) {
    const Files files = screenshots(40);
    X11Clipboard clipboard;
    ASSERT_TRUE(write(clipboard, files));
    const pid_t holder = *clipboard.holderPID();

    const auto html = xclipRead("text/html", 180s);
    ASSERT_TRUE(html);
    EXPECT_GT(html->size(), 100'000'000u);
    // The holder's peak while it streamed over 100 MB: a chunk at a time.
    const auto peak = peakResidentBytes(holder);
    ASSERT_TRUE(peak);
    RecordProperty("holder_peak_resident_bytes", std::to_string(*peak));
    // The sanitizer's own allocator and shadow memory say nothing of the holder's.
    if (!addressSanitizerBuild) {
        EXPECT_LT(*peak, 16u << 20);
    }
    expectScreenshotsInHTML(*html, files);
}

TEST_F(X11LargeClipboardTest, ReadersThatStopTakingAreDroppedAtTheirDeadlineAndHoldUpNobody) {
    const Files files = screenshots(3);
    const host::HeldClipboard::Timeouts timeouts;
    X11Clipboard clipboard(timeouts);
    ASSERT_TRUE(write(clipboard, files));
    const pid_t holder = *clipboard.holderPID();

    for (const std::size_t count : {1, 10}) {
        SCOPED_TRACE(std::to_string(count) + " stalled");
        const auto start = Clock::now();
        std::vector<std::unique_ptr<RawRequestor>> stalled;
        for (std::size_t i = 0; i < count; ++i) {
            auto& reader = *stalled.emplace_back(std::make_unique<RawRequestor>());
            ASSERT_TRUE(reader.askAndStall(reader.atom("text/html"), reader.atom("P_HTML")));
            EXPECT_TRUE(reader.watched());
        }
        // Some go away altogether, their windows with them.
        for (std::size_t i = 1; i < count; i += 2) stalled[i].reset();

        const auto html = xclipRead("text/html", 30s);
        ASSERT_TRUE(html);
        expectScreenshotsInHTML(*html, files);

        for (auto& reader : stalled) {
            if (!reader) continue;
            EXPECT_TRUE(droppedBy(*reader, start + timeouts.send + 10s));
            // Not before the step's deadline, which runs from the request.
            EXPECT_GE(Clock::now() - start, timeouts.send);
        }
    }
    EXPECT_FALSE(processEnded(holder, 0ms));
    EXPECT_EQ(clipboard.readFileURLs(), files);
}

TEST_F(X11LargeClipboardTest, AReleasedHolderEndsAtOnceWhateverItsReadersDo) {
    const Files files = screenshots(3);
    host::HeldClipboard::Timeouts timeouts;
    timeouts.send = 60s;
    timeouts.release = 10s;  // after which it would be killed
    X11Clipboard clipboard(timeouts);
    ASSERT_TRUE(write(clipboard, files));
    const pid_t holder = *clipboard.holderPID();
    std::vector<std::unique_ptr<RawRequestor>> stalled;
    for (int i = 0; i < 10; ++i) {
        auto& reader = *stalled.emplace_back(std::make_unique<RawRequestor>());
        ASSERT_TRUE(reader.askAndStall(reader.atom("text/html"), reader.atom("P_HTML")));
    }

    const auto start = Clock::now();
    clipboard.clear();
    EXPECT_LT(Clock::now() - start, timeouts.release);  // it ended; it was not killed
    EXPECT_TRUE(processEnded(holder));
    EXPECT_EQ(session->types(), std::nullopt);
}

// A paste that began while the screenshots were the clipboard still gets all
// of them after another program copies; a reader that stalls by then keeps
// the holder only until its deadline.
TEST_F(X11LargeClipboardTest, TransfersUnderWayFinishAfterAnotherProgramCopies) {
    const Files files = screenshots(3);
    const host::HeldClipboard::Timeouts timeouts;
    X11Clipboard clipboard(timeouts);
    ASSERT_TRUE(write(clipboard, files));
    const pid_t holder = *clipboard.holderPID();

    RawRequestor reader;
    RawRequestor::Answer html{reader.atom("P_HTML")};
    ASSERT_EQ(reader.ask(reader.atom("text/html"), html.property), true);
    ASSERT_TRUE(reader.step(html));
    ASSERT_TRUE(html.incr);
    RawRequestor staller;
    const auto stalled = Clock::now();
    ASSERT_TRUE(staller.askAndStall(staller.atom("text/html"), staller.atom("P_HTML")));

    const XclipOffer text("copied since");
    EXPECT_EQ(xclipRead("UTF8_STRING"), "copied since");
    reader.finish(std::span(&html, 1), Clock::now() + 30s);
    ASSERT_TRUE(html.complete);
    expectScreenshotsInHTML(html.bytes, files);

    EXPECT_TRUE(processEnded(holder, timeouts.send + 10s));
    EXPECT_GE(Clock::now() - stalled, timeouts.send);
    EXPECT_EQ(xclipRead("UTF8_STRING"), "copied since");
}

TEST_F(X11LargeClipboardTest, AFileThatCannotBeReadEndsOnlyItsTransfer) {
    char pattern[] = "/tmp/lumensnap-batch-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    const std::filesystem::path batch = pattern;
    Files files;
    for (const auto& screenshot : screenshots(3))
        std::filesystem::copy_file(screenshot, files.emplace_back(batch / screenshot.filename()));
    host::HeldClipboard::Timeouts timeouts;
    timeouts.send = 60s;  // an end before this is the file's doing
    X11Clipboard clipboard(timeouts);
    ASSERT_TRUE(write(clipboard, files));
    const pid_t holder = *clipboard.holderPID();

    // The last file loses half its bytes while the HTML is under way.
    RawRequestor reader;
    RawRequestor::Answer html{reader.atom("P_HTML")};
    ASSERT_EQ(reader.ask(reader.atom("text/html"), html.property), true);
    ASSERT_TRUE(reader.step(html));
    while (html.bytes.empty() && reader.watched())
        if (!reader.step(html)) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(::truncate(files[2].c_str(), 1'000'000), 0);
    const auto start = Clock::now();
    reader.finish(std::span(&html, 1), Clock::now() + 30s);
    EXPECT_FALSE(html.complete);
    EXPECT_FALSE(reader.watched());
    EXPECT_LT(Clock::now() - start, 30s);

    // The first file gone: what is made from it is refused at once.
    std::filesystem::remove(files[0]);
    RawRequestor next;
    EXPECT_EQ(next.ask(next.atom("image/png"), next.atom("P_PNG")), false);
    EXPECT_EQ(next.ask(next.atom("text/html"), next.atom("P_HTML")), false);
    EXPECT_FALSE(processEnded(holder, 0ms));
    EXPECT_EQ(clipboard.readFileURLs(), files);
    std::filesystem::remove_all(batch);
}

}  // namespace
}  // namespace lumensnap::testing
