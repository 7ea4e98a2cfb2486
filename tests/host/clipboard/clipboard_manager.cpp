// A clipboard manager as desktops run them (Klipper, GPaste, clipman): right
// after every change it reads what the clipboard offers and takes the
// clipboard over with the same content, so that the content outlives the
// program that copied it. Runs until killed.
//
//   test_clipboard_manager x11|wayland
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "host/clipboard/holder_lifetime.h"
#include "host/clipboard/selection_contents.h"
#include "host/clipboard/wayland/selection_source.h"
#include "host/clipboard/wayland/wayland_selection.h"
#include "host/clipboard/x11/selection_reader.h"
#include "host/clipboard/x11/selection_server.h"

namespace {

using namespace std::chrono_literals;
using namespace lumensnap::host;

template <class Read>
std::optional<SelectionContents> copyOf(Read read, const char* textType) {
    try {
        const auto uris = read("text/uri-list");
        if (!uris) return std::nullopt;
        SelectionContents contents;
        contents.uriList = *uris;
        contents.copiedFiles = read("x-special/gnome-copied-files").value_or("");
        contents.pathText = read(textType).value_or("");
        return contents;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const bool wayland = std::strcmp(argv[1], "wayland") == 0;
    const HolderLifetime lifetime(std::chrono::hours(1), ::time(nullptr) + 3600);
    for (;;) {
        // Serving returns when another program takes the clipboard; what it
        // took over with is read next.
        const auto contents =
            wayland
                ? copyOf([](const char* type) { return readWaylandSelection(type, 2s); },
                         "text/plain;charset=utf-8")
                : copyOf([](const char* type) { return readSelection(type, 2s); }, "UTF8_STRING");
        if (!contents) {
            std::this_thread::sleep_for(2ms);
            continue;
        }
        try {
            if (wayland)
                serveWaylandSelection(*contents, -1, 2s, 2s, lifetime);
            else
                serveSelection(*contents, -1, 2s, 2s, lifetime);
        } catch (const std::exception&) {
            std::this_thread::sleep_for(2ms);
        }
    }
}
