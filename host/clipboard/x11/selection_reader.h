#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "host/clipboard/x11/x_connection.h"

namespace lumensnap::host {

// Reads CLIPBOARD as target (e.g. "text/uri-list") through the connection x,
// as any other application would, whoever owns it. Nothing when nobody owns
// it, the conversion is refused or the reply has another type. Throws XError
// when the deadline passes or the connection breaks.
std::optional<std::string> readSelection(XConnection& x, const std::string& target,
                                         XConnection::Clock::time_point deadline);

// The same through a connection of its own, opened for this one read.
std::optional<std::string> readSelection(const std::string& target,
                                         std::chrono::milliseconds timeout);

}  // namespace lumensnap::host
