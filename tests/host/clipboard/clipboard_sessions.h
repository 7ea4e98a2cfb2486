#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "host/clipboard/held_clipboard.h"
#include "host/clipboard/wayland/wayland_clipboard.h"
#include "host/clipboard/x11/x11_clipboard.h"
#include "tests/host/clipboard/clipboard_probe.h"
#include "tests/host/clipboard/headless_sway.h"

// The desktop sessions that the clipboard tests run each behaviour in, one
// per back-end, all with the same face: what the session is, how another
// program reads the clipboard and offers its own, which holders are this
// test's, and how the session's server goes away or stops answering.
namespace lumensnap::testing {

// The X server of tests/with-display (DISPLAY), read and offered to by xclip.
// Tests that stop or freeze the server get a private one.
class X11Session {
  public:
    using Clipboard = host::X11Clipboard;
    using Offer = XclipOffer;
    static constexpr const char* variable = "DISPLAY";  // names the session to its programs
    static constexpr const char* unserved = ":4711";    // a display nobody serves
    static constexpr const char* textType = "UTF8_STRING";
    // What a holder offers, as the other program lists it.
    static const std::string offeredTypes;
    // The types in which a holder offers the paths as text.
    static const std::vector<std::string> pathTypes;

    // Why this machine cannot run the session, if it cannot.
    static std::optional<std::string> unavailable();
    static host::HeldClipboard::Timeouts shortTimeouts();

    X11Session();

    std::optional<std::string> read(const std::string& type) const { return xclipRead(type); }
    std::optional<std::string> types() const { return xclipRead("TARGETS"); }
    // The pid that the clipboard's owner names; nothing when nobody owns it.
    std::optional<pid_t> ownerPID() const { return clipboardOwnerPID(); }
    // The running holders that this test program started.
    std::vector<pid_t> holders() const;
    // The session's own processes among this program's children.
    std::vector<pid_t> processes() const;

    // From here on the test runs on a server of its own, which it may stop or freeze.
    void ownServer();
    void stop() { server->stop(); }
    void freeze() { server->freeze(); }

  private:
    std::optional<ServerKeeper> keptUp;
    std::optional<PrivateServer> server;
    std::optional<DisplayVariable> display;
};

// A headless sway of the test's own (WAYLAND_DISPLAY), read by wl-paste and
// offered to by wl-copy. Needs root: sway runs as uid 65534.
class WaylandSession {
  public:
    using Clipboard = host::WaylandClipboard;
    using Offer = WlCopyOffer;
    static constexpr const char* variable = "WAYLAND_DISPLAY";
    static constexpr const char* unserved = "wayland-no-such-socket";
    static constexpr const char* textType = "text/plain";
    static const std::string offeredTypes;
    static const std::vector<std::string> pathTypes;

    static std::optional<std::string> unavailable();
    static host::HeldClipboard::Timeouts shortTimeouts();

    std::optional<std::string> read(const std::string& type) const { return wlPaste(type); }
    std::optional<std::string> types() const { return wlPasteTypes(); }
    // Wayland names no owner to its clients: while the clipboard offers
    // anything, the one holder of this session that runs, if there is one.
    std::optional<pid_t> ownerPID() const;
    std::vector<pid_t> holders() const;
    std::vector<pid_t> processes() const { return sway.processes(); }

    // The compositor is the test's own already.
    void ownServer() {}
    void stop() { sway.stop(); }
    void freeze() { sway.freeze(); }

    HeadlessSway sway;
};

}  // namespace lumensnap::testing
