#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace lumensnap::host {

// Whether WAYLAND_DISPLAY names a compositor that answers within the timeout
// and offers a seat and data-control. Never throws.
bool waylandDataControlOffered(std::chrono::milliseconds timeout);

// Reads the selection as mimeType through a connection of its own, whoever
// serves it. Nothing when there is no selection or it does not offer that
// type. Throws WaylandError when there is no compositor with data-control, or
// the compositor or the selection's owner do not answer in time.
std::optional<std::string> readWaylandSelection(const std::string& mimeType,
                                                std::chrono::milliseconds timeout);

// Sets the selection to nothing and confirms it. Throws WaylandError when
// that cannot be done in time.
void clearWaylandSelection(std::chrono::milliseconds timeout);

}  // namespace lumensnap::host
