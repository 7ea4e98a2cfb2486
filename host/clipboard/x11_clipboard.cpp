#include "host/clipboard/x11_clipboard.h"

namespace lumensnap::host {

// Not connected to a server yet: every write fails, nothing reads back.
void X11Clipboard::clear() {}
bool X11Clipboard::writeFileURLs(const std::vector<std::filesystem::path>&) {
    return false;
}
std::vector<std::filesystem::path> X11Clipboard::readFileURLs() {
    return {};
}

}  // namespace lumensnap::host
