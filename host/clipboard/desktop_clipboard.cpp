#include "host/clipboard/desktop_clipboard.h"

#include "host/clipboard/wayland/wayland_clipboard.h"
#include "host/clipboard/wayland/wayland_selection.h"
#include "host/clipboard/x11/x11_clipboard.h"

namespace lumensnap::host {

DesktopChoice chooseDesktopClipboard(std::chrono::milliseconds timeout) {
    return waylandDataControlOffered(timeout) ? DesktopChoice::wayland : DesktopChoice::x11;
}

std::string_view describe(DesktopChoice choice) {
    return choice == DesktopChoice::wayland ? "Wayland (data-control)" : "X11 (CLIPBOARD)";
}

DesktopClipboard::DesktopClipboard() = default;
DesktopClipboard::~DesktopClipboard() = default;

Clipboard& DesktopClipboard::chosen() {
    if (!clipboard) {
        if (chooseDesktopClipboard() == DesktopChoice::wayland)
            clipboard = std::make_unique<WaylandClipboard>();
        else
            clipboard = std::make_unique<X11Clipboard>();
    }
    return *clipboard;
}

void DesktopClipboard::prepare() {
    try {
        chosen().prepare();
    } catch (...) {
        // The write decides again and fails if it must.
    }
}

void DesktopClipboard::clear() {
    chosen().clear();
}

bool DesktopClipboard::writeFileURLs(const std::vector<std::filesystem::path>& files) {
    return chosen().writeFileURLs(files);
}

std::vector<std::filesystem::path> DesktopClipboard::readFileURLs() {
    return chosen().readFileURLs();
}

}  // namespace lumensnap::host
