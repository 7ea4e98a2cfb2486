#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/host/clipboard/clipboard_probe.h"

namespace lumensnap::testing {

// A real Wayland compositor for one test: headless sway with Xwayland,
// running as uid 65534 (sway refuses root) with its own home and a fresh 0700
// runtime folder. While it lives, WAYLAND_DISPLAY and XDG_RUNTIME_DIR name
// it, and DISPLAY names its Xwayland; the old values come back afterwards.
class HeadlessSway {
  public:
    HeadlessSway();
    ~HeadlessSway();
    HeadlessSway(const HeadlessSway&) = delete;
    HeadlessSway& operator=(const HeadlessSway&) = delete;

    // False when sway is not installed; the test then skips.
    static bool available();

    const std::string& waylandDisplay() const { return socketName; }
    const std::filesystem::path& runtimeDir() const { return runtime; }
    const std::string& xDisplay() const { return xwayland; }
    // Its own processes that are children of this one: the compositor and,
    // once xclipRead has run, the focused X11 window.
    std::vector<pid_t> processes() const;

    // Stops the compositor at once, as a crashed or closed session would.
    void stop();
    // Freezes the compositor (SIGSTOP): it accepts connections and answers nothing.
    void freeze();

    // Reads the X11 CLIPBOARD with xclip on sway's Xwayland, as the session's
    // user (Xwayland lets no other user's clients in), with an X11 window of
    // that user in focus (sway's Xwayland serves the clipboard to X11 clients
    // only then, as when a user pastes into one). Waits up to 10 seconds for
    // Xwayland to start and see the selection; nothing when it never does.
    std::optional<std::string> xclipRead(const std::string& target);

  private:
    std::filesystem::path folder;
    std::filesystem::path runtime;
    std::string socketName;
    std::string xwayland;
    pid_t sway = -1;
    pid_t focusedWindow = -1;
    std::optional<std::string> previous[3];
};

// What wl-paste (an independent Wayland client) reads as this type, or
// nothing when it fails (no selection, type not offered) or is not done
// within the timeout.
std::optional<std::string> wlPaste(const std::string& type,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
// The types the selection offers, one a line, as wl-paste lists them.
std::optional<std::string> wlPasteTypes();

// `wl-paste` of one type whose output nobody reads until finish: once the
// pipes between them are full, a reader that has stopped reading.
class StalledPaste {
  public:
    explicit StalledPaste(const std::string& type);
    ~StalledPaste();
    StalledPaste(const StalledPaste&) = delete;
    StalledPaste& operator=(const StalledPaste&) = delete;

    // Reads its output at last: what wl-paste got before its source closed
    // the pipe, or nothing when it has not ended within the timeout.
    std::optional<std::string> finish(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  private:
    pid_t child = -1;
    int output = -1;
};

// Puts text on the selection as type with `wl-copy`.
class WlCopyOffer : public ClipboardOffer {
  public:
    explicit WlCopyOffer(const std::string& text, const std::string& type = "text/plain");
};

}  // namespace lumensnap::testing
