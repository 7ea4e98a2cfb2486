#pragma once

#include <chrono>

#include "host/clipboard/holder_lifetime.h"
#include "host/clipboard/selection_contents.h"

namespace lumensnap::host {

// Runs inside the clipboard holder. Connects to the X server, takes the
// CLIPBOARD selection with a real server timestamp, confirms the ownership,
// writes "owned WINDOW TIME\n" to control, and then serves the contents until
// another client takes the selection, the connection breaks, a "q" arrives on
// control, or the lifetime ends. End of file on control (the host went away)
// only stops watching it. Only a SelectionClear from the server itself counts
// as losing the selection. A reply too large for one property goes in steps
// (INCR), each of which the requestor must take within sendTimeout, else it
// is given up. Throws XError when the selection cannot be taken.
void serveSelection(const SelectionContents& contents, int control,
                    std::chrono::milliseconds setupTimeout, std::chrono::milliseconds sendTimeout,
                    const HolderLifetime& lifetime);

}  // namespace lumensnap::host
