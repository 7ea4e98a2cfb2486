#pragma once

#include <chrono>

#include "host/clipboard/holder_lifetime.h"
#include "host/clipboard/selection_contents.h"

namespace lumensnap::host {

// Runs inside the clipboard holder. Connects to the Wayland compositor, sets
// the selection to a data-control source offering every one of
// offeredTargets(), confirms it, writes "owned\n" to control, and then serves
// each request to send a target, made piece by piece as the reader takes it;
// a reader that leaves its pipe full for sendTimeout is given up. Ends when
// the source is cancelled (another client set the selection), the
// compositor goes, a "q" arrives on control, or the lifetime ends. End of
// file on control (the host went away) only stops watching it. Throws
// WaylandError when the selection cannot be set.
void serveWaylandSelection(const SelectionContents& contents, int control,
                           std::chrono::milliseconds setupTimeout,
                           std::chrono::milliseconds sendTimeout, const HolderLifetime& lifetime);

}  // namespace lumensnap::host
