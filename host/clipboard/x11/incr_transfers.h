#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <list>
#include <memory>
#include <optional>
#include <span>

#include "host/clipboard/target_reader.h"
#include "host/clipboard/x11/incr_transfer.h"

namespace lumensnap::host {

// The INCR transfers under way, at most one per (requestor, property), each
// given up when its requestor takes longer than a step's timeout to delete
// the property or its window goes away. A requestor that stalls holds up
// nobody else.
class IncrTransfers {
  public:
    using Clock = IncrTransfer::Clock;

    // Far more readers at once than any desktop has; beyond it a reader is
    // turned away rather than the holder running out of descriptors.
    static constexpr std::size_t limit = 256;

    IncrTransfers(xcb_connection_t* x, xcb_atom_t incr, std::chrono::milliseconds stepTimeout);

    bool empty() const { return transfers.empty(); }
    bool full() const { return transfers.size() >= limit; }

    // Announces a transfer of what `reader` gives as `type`, replacing any
    // still under way to the same property: its requestor has asked anew.
    void start(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
               std::unique_ptr<TargetReader> reader);

    // A PropertyNotify with state Deleted: the next step of the transfer to
    // that property, if there is one. A stored file that cannot be read ends
    // that transfer.
    void propertyDeleted(xcb_window_t requestor, xcb_atom_t property, std::span<char> buffer);

    // A BadWindow error about this window: whatever went to it is lost.
    void windowGone(xcb_window_t requestor);

    // Gives up every transfer whose requestor missed its step's deadline.
    void dropOverdue();

    // The nearest step deadline, when any transfer is under way.
    std::optional<Clock::time_point> nearestDue() const;

  private:
    using Entry = std::list<IncrTransfer>::iterator;
    void drop(Entry transfer);

    xcb_connection_t* const x;
    const xcb_atom_t incr;
    const std::chrono::milliseconds stepTimeout;
    std::list<IncrTransfer> transfers;
};

}  // namespace lumensnap::host
