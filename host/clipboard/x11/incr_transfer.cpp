#include "host/clipboard/x11/incr_transfer.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace lumensnap::host {

IncrTransfer::IncrTransfer(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                           std::unique_ptr<TargetReader> reader)
    : window(requestor), name(property), type(type), reader(std::move(reader)) {}

void IncrTransfer::announce(xcb_connection_t* x, xcb_atom_t incr, Clock::time_point until) {
    const auto size = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(reader->size(), std::numeric_limits<std::uint32_t>::max()));
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, name, incr, 32, 1, &size);
    deadline = until;
}

bool IncrTransfer::advance(xcb_connection_t* x, std::span<char> buffer, Clock::time_point until) {
    const std::size_t put = readChunk(*reader, buffer);
    // xcb has sent or copied the bytes when this returns, so one buffer serves
    // every transfer in turn.
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, name, type, 8,
                        static_cast<std::uint32_t>(put), buffer.data());
    deadline = until;
    return put == 0;
}

std::size_t readChunk(TargetReader& reader, std::span<char> buffer) {
    std::size_t put = 0;
    while (put < buffer.size()) {
        const std::size_t got = reader.read(buffer.subspan(put));
        if (got == 0) break;
        put += got;
    }
    return put;
}

}  // namespace lumensnap::host
