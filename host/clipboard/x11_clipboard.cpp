#include "host/clipboard/x11_clipboard.h"

#include <cstdlib>

#include "host/clipboard/clipboard_holder.h"
#include "host/clipboard/selection_reader.h"
#include "host/clipboard/uri_list.h"

namespace lumensnap::host {

X11Clipboard::X11Clipboard() : X11Clipboard(Timeouts{}) {}

X11Clipboard::X11Clipboard(Timeouts timeouts) : timeouts(timeouts) {}

X11Clipboard::~X11Clipboard() = default;

void X11Clipboard::clear() {
    if (holder) holder->release();
    holder.reset();
}

bool X11Clipboard::writeFileURLs(const std::vector<std::filesystem::path>& files) {
    holder.reset();
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    try {
        holder = std::make_unique<ClipboardHolder>(
            selectionContents(files),
            ClipboardHolder::Timeouts{timeouts.ownership, timeouts.release,
                                      timeouts.holderLifetime});
        return true;
    } catch (...) {
        return false;
    }
}

std::vector<std::filesystem::path> X11Clipboard::readFileURLs() {
    if (!holder) return {};
    try {
        const auto text = readSelection("text/uri-list", holder->window(), timeouts.readBack);
        if (!text) return {};
        auto files = parseURIList(*text);
        return files ? std::move(*files) : std::vector<std::filesystem::path>{};
    } catch (...) {
        return {};
    }
}

std::optional<pid_t> X11Clipboard::holderPID() const {
    if (!holder) return std::nullopt;
    return holder->pid();
}

}  // namespace lumensnap::host
