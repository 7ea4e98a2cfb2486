#pragma once

#include <xcb/xproto.h>

#include <chrono>
#include <optional>
#include <string>

namespace lumensnap::host {

// Reads CLIPBOARD as target (e.g. "text/uri-list") through a connection of its
// own, as any other application would, whoever owns it. Nothing when nobody
// owns it, the conversion is refused, the reply has another type, or the
// deadline passes. Throws XError when there is no display.
std::optional<std::string> readSelection(const std::string& target,
                                         std::chrono::milliseconds timeout);

}  // namespace lumensnap::host
