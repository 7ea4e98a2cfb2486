#include "host/clipboard/x11/x11_clipboard.h"

#include <cstdlib>

#include "host/clipboard/x11/selection_clear.h"
#include "host/clipboard/x11/selection_reader.h"
#include "host/clipboard/x11/x_connection.h"

namespace lumensnap::host {

X11Clipboard::X11Clipboard() : X11Clipboard(Timeouts{}) {}

X11Clipboard::X11Clipboard(Timeouts timeouts) : HeldClipboard(ClipboardKind::x11, timeouts) {}

X11Clipboard::~X11Clipboard() = default;

bool X11Clipboard::displayNamed() const {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

XConnection& X11Clipboard::connection(std::chrono::milliseconds timeout) {
    if (!kept || kept->broken()) {
        kept.reset();
        kept = std::make_unique<XConnection>(XConnection::Clock::now() + timeout);
    }
    return *kept;
}

void X11Clipboard::clearOwner(std::chrono::milliseconds timeout) {
    const auto deadline = XConnection::Clock::now() + timeout;
    try {
        clearSelection(connection(timeout), deadline);
    } catch (...) {
        // A request that timed out may still be answered: the next use starts afresh.
        kept.reset();
        throw;
    }
}

std::optional<std::string> X11Clipboard::readURIList(std::chrono::milliseconds timeout) {
    const auto deadline = XConnection::Clock::now() + timeout;
    try {
        return readSelection(connection(timeout), "text/uri-list", deadline);
    } catch (...) {
        kept.reset();
        throw;
    }
}

}  // namespace lumensnap::host
