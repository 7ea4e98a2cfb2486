#include "host/clipboard/x11/x11_clipboard.h"

#include <cstdlib>

#include "host/clipboard/x11/selection_clear.h"
#include "host/clipboard/x11/selection_reader.h"

namespace lumensnap::host {

bool X11Clipboard::displayNamed() const {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

void X11Clipboard::clearOwner(std::chrono::milliseconds timeout) {
    clearSelection(timeout);
}

std::optional<std::string> X11Clipboard::readURIList(std::chrono::milliseconds timeout) {
    return readSelection("text/uri-list", timeout);
}

}  // namespace lumensnap::host
