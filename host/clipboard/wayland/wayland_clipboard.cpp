#include "host/clipboard/wayland/wayland_clipboard.h"

#include <cstdlib>

#include "host/clipboard/wayland/wayland_selection.h"

namespace lumensnap::host {

bool WaylandClipboard::displayNamed() const {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return display && *display;
}

void WaylandClipboard::clearOwner(std::chrono::milliseconds timeout) {
    clearWaylandSelection(timeout);
}

std::optional<std::string> WaylandClipboard::readURIList(std::chrono::milliseconds timeout) {
    return readWaylandSelection("text/uri-list", timeout);
}

}  // namespace lumensnap::host
