#include "tests/host/clipboard/clipboard_sessions.h"

#include <unistd.h>

#include <cstdlib>

namespace lumensnap::testing {

using namespace std::chrono_literals;

const std::string X11Session::offeredTypes =
    "TARGETS\nTIMESTAMP\nMULTIPLE\ntext/uri-list\nx-special/gnome-copied-files\n"
    "UTF8_STRING\ntext/plain;charset=utf-8\ntext/html\nimage/png\n";
const std::vector<std::string> X11Session::pathTypes = {"UTF8_STRING", "text/plain;charset=utf-8"};

std::optional<std::string> X11Session::unavailable() {
    if (!std::getenv("DISPLAY")) return "needs an X display (tests/with-display)";
    return std::nullopt;
}

host::HeldClipboard::Timeouts X11Session::shortTimeouts() {
    host::HeldClipboard::Timeouts timeouts;
    timeouts.ownership = 500ms;
    timeouts.readBack = 500ms;
    timeouts.release = 500ms;
    return timeouts;
}

X11Session::X11Session() {
    keptUp.emplace();
}

std::vector<pid_t> X11Session::holders() const {
    // Holders inherit the environment, where the test fixture names this program.
    return holderProcesses("LUMENSNAP_HOLDER_TEST=" + std::to_string(::getpid()));
}

std::vector<pid_t> X11Session::processes() const {
    if (server && server->pid() > 0) return {server->pid()};
    return {};
}

void X11Session::ownServer() {
    server.emplace();
    display.emplace(server->display.c_str());
}

const std::string WaylandSession::offeredTypes =
    "text/uri-list\nx-special/gnome-copied-files\ntext/plain;charset=utf-8\ntext/html\nimage/png\n";
const std::vector<std::string> WaylandSession::pathTypes = {"text/plain;charset=utf-8"};

std::optional<std::string> WaylandSession::unavailable() {
    if (::geteuid() != 0) return "starts sway as uid 65534, which needs root";
    if (!HeadlessSway::available()) return "needs sway, wl-clipboard and Xwayland";
    return std::nullopt;
}

host::HeldClipboard::Timeouts WaylandSession::shortTimeouts() {
    host::HeldClipboard::Timeouts timeouts;
    timeouts.ownership = 1s;
    timeouts.readBack = 1s;
    timeouts.release = 1s;
    timeouts.send = 300ms;
    return timeouts;
}

std::optional<pid_t> WaylandSession::ownerPID() const {
    if (!types()) return std::nullopt;
    const auto running = holders();
    if (running.size() != 1) return std::nullopt;
    return running[0];
}

std::vector<pid_t> WaylandSession::holders() const {
    return holderProcesses("XDG_RUNTIME_DIR=" + sway.runtimeDir().string());
}

}  // namespace lumensnap::testing
