#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <memory>
#include <span>

#include "host/clipboard/target_reader.h"

namespace lumensnap::host {

// One requestor's copy of a target too large for one property, handed over
// in steps (ICCCM INCR): the property first announces the size, then each
// time the requestor deletes it, it holds the next chunk, and a zero-length
// property ends the transfer. Keeps only its reader's place between steps.
class IncrTransfer {
  public:
    using Clock = std::chrono::steady_clock;

    IncrTransfer(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                 std::unique_ptr<TargetReader> reader);

    xcb_window_t requestor() const { return window; }
    xcb_atom_t property() const { return name; }
    // The requestor must have deleted the property by then, or is given up.
    Clock::time_point due() const { return deadline; }

    // Sets the property to type INCR holding the target's size (a lower
    // bound, as ICCCM asks) and gives the requestor until `until` to take it.
    void announce(xcb_connection_t* x, xcb_atom_t incr, Clock::time_point until);

    // Writes the next chunk, read through `buffer` (which must not be empty),
    // once the requestor has deleted the property, and gives it until `until`
    // to take that one. True when this was the closing zero-length property.
    // Throws std::system_error when a stored file can no longer be read.
    bool advance(xcb_connection_t* x, std::span<char> buffer, Clock::time_point until);

  private:
    xcb_window_t window;
    xcb_atom_t name;
    xcb_atom_t type;
    std::unique_ptr<TargetReader> reader;
    Clock::time_point deadline;
};

// Fills `buffer` from the reader until it is full or the reader has given
// everything; the number of bytes put.
std::size_t readChunk(TargetReader& reader, std::span<char> buffer);

}  // namespace lumensnap::host
