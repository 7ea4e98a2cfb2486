#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/clipboard/held_clipboard.h"
#include "tests/host/clipboard/clipboard_probe.h"

namespace lumensnap::testing {

using Files = std::vector<std::filesystem::path>;

// Files in a folder that does not exist: a holder dates them from now.
inline const std::filesystem::path nowhere = "/tmp/lumensnap-no-such-batch";

// Paths with spaces, signs that URIs escape and letters beyond ASCII, and
// their text/uri-list.
inline const Files oddFiles = {
    "/tmp/lumensnap clip/batch-1/001.png",
    "/tmp/100% #sure/002.png",
    "/tmp/日本語 ünï/003.png",
};
inline const std::string oddURIs =
    "file:///tmp/lumensnap%20clip/batch-1/001.png\r\n"
    "file:///tmp/100%25%20%23sure/002.png\r\n"
    "file:///tmp/%E6%97%A5%E6%9C%AC%E8%AA%9E%20%C3%BCn%C3%AF/003.png\r\n";

// The session's short timeouts for what a test times, but the full time for a
// holder to take the clipboard: a write that must succeed first may meet a
// loaded machine or a sanitizer build's slow start.
template <typename Session>
host::HeldClipboard::Timeouts shortOnceWritten() {
    auto timeouts = Session::shortTimeouts();
    timeouts.ownership = host::HeldClipboard::Timeouts{}.ownership;
    return timeouts;
}

// A test of a clipboard in a real session of one back-end (X11Session or
// WaylandSession), skipped where the machine cannot run that session. No
// holder that the test starts outlives it.
template <typename Session>
class ClipboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const auto reason = Session::unavailable()) GTEST_SKIP() << *reason;
        // Holders inherit the environment: this names the test program to them.
        ::setenv("LUMENSNAP_HOLDER_TEST", std::to_string(::getpid()).c_str(), 1);
        session.emplace();
    }

    // Writes and remembers the holder so that the test cannot leak it.
    bool write(host::HeldClipboard& clipboard, const Files& files) {
        const bool written = clipboard.writeFileURLs(files);
        if (auto pid = clipboard.holderPID()) reaper.remember(*pid);
        return written;
    }

    // Prepares and returns the holder that prepare started, once it waits for
    // its request: a new holder of the session whose parent is no longer this
    // test (the process started first has forked it and ended). Nothing after
    // 5 s. Remembered so that the test cannot leak it.
    std::optional<pid_t> prepare(host::HeldClipboard& clipboard) {
        const auto before = session->holders();
        clipboard.prepare();
        for (int wait = 0; wait < 500; ++wait) {
            std::vector<pid_t> fresh;
            for (const pid_t pid : session->holders())
                if (std::find(before.begin(), before.end(), pid) == before.end())
                    fresh.push_back(pid);
            const auto children = childProcesses(::getpid());
            if (fresh.size() == 1 &&
                std::find(children.begin(), children.end(), fresh[0]) == children.end()) {
                reaper.remember(fresh[0]);
                return fresh[0];
            }
            ::usleep(10'000);
        }
        return std::nullopt;
    }

    // This program's children other than the session's own processes: the
    // clipboard leaves none behind, not even one for it to reap.
    std::vector<pid_t> strayChildren() const {
        auto children = childProcesses(::getpid());
        for (const pid_t own : session->processes())
            children.erase(std::remove(children.begin(), children.end(), own), children.end());
        return children;
    }

    std::optional<Session> session;
    ProcessReaper reaper;  // ends the holders before the session goes
};

}  // namespace lumensnap::testing
