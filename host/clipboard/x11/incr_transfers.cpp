#include "host/clipboard/x11/incr_transfers.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace lumensnap::host {

IncrTransfers::IncrTransfers(xcb_connection_t* x, xcb_atom_t incr,
                             std::chrono::milliseconds stepTimeout)
    : x(x), incr(incr), stepTimeout(stepTimeout) {}

void IncrTransfers::start(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                          std::unique_ptr<TargetReader> reader) {
    const auto same = std::find_if(transfers.begin(), transfers.end(), [&](const auto& t) {
        return t.requestor() == requestor && t.property() == property;
    });
    if (same != transfers.end()) drop(same);
    // Before the announcement, so that the requestor's first deletion, which
    // can only follow it, is seen.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(x, requestor, XCB_CW_EVENT_MASK, &mask);
    transfers.emplace_back(requestor, property, type, std::move(reader));
    transfers.back().announce(x, incr, Clock::now() + stepTimeout);
}

void IncrTransfers::propertyDeleted(xcb_window_t requestor, xcb_atom_t property,
                                    std::span<char> buffer) {
    const auto transfer = std::find_if(transfers.begin(), transfers.end(), [&](const auto& t) {
        return t.requestor() == requestor && t.property() == property;
    });
    if (transfer == transfers.end()) return;
    bool finished = true;
    try {
        finished = transfer->advance(x, buffer, Clock::now() + stepTimeout);
    } catch (const std::system_error&) {
        // A file removed or replaced since: INCR has no way to say so, and the
        // requestor gives up on its own timeout.
    }
    if (finished) drop(transfer);
}

void IncrTransfers::windowGone(xcb_window_t requestor) {
    for (auto t = transfers.begin(); t != transfers.end();) {
        const auto next = std::next(t);
        if (t->requestor() == requestor) drop(t);
        t = next;
    }
}

void IncrTransfers::dropOverdue() {
    const auto now = Clock::now();
    for (auto t = transfers.begin(); t != transfers.end();) {
        const auto next = std::next(t);
        if (t->due() <= now) drop(t);
        t = next;
    }
}

std::optional<IncrTransfers::Clock::time_point> IncrTransfers::nearestDue() const {
    if (transfers.empty()) return std::nullopt;
    auto nearest = transfers.front().due();
    for (const auto& t : transfers) nearest = std::min(nearest, t.due());
    return nearest;
}

void IncrTransfers::drop(Entry transfer) {
    const xcb_window_t requestor = transfer->requestor();
    transfers.erase(transfer);
    // The holder never watched a requestor's window before (the mask is this
    // connection's own), and a long-lived one, such as a browser's, would
    // otherwise wake it on each of its property changes for the rest of the
    // day. A window that has gone since makes this a harmless BadWindow.
    if (std::none_of(transfers.begin(), transfers.end(),
                     [&](const auto& t) { return t.requestor() == requestor; })) {
        const std::uint32_t mask = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(x, requestor, XCB_CW_EVENT_MASK, &mask);
    }
}

}  // namespace lumensnap::host
