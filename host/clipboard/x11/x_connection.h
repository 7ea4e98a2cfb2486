#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace lumensnap::host {

// A reply or event allocated by xcb, freed with free().
struct XFree {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using XPointer = std::unique_ptr<T, XFree>;

// One connection to the X server named by DISPLAY. Every wait is bounded by a
// deadline: the connection's descriptor is polled, never waited on blindly.
class XConnection {
  public:
    using Clock = std::chrono::steady_clock;

    // Connects to DISPLAY, giving up when the server has not completed the setup
    // by the deadline. A connection that the server hangs up or refuses is tried
    // again until then: a server that resets when its last client leaves hangs
    // up on whoever connects meanwhile. Throws XError.
    explicit XConnection(Clock::time_point deadline);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    xcb_connection_t* get() const { return connection; }
    int descriptor() const { return xcb_get_file_descriptor(connection); }
    xcb_window_t rootWindow() const { return screen->root; }
    bool broken() const { return xcb_connection_has_error(connection) != 0; }

    // Sends everything queued; throws XError when the connection is broken.
    void flush();

    // The reply to a request sent with its cookie's sequence, waiting until the
    // deadline at most. Throws XError on an X error, a broken connection or timeout.
    template <class Reply>
    XPointer<Reply> reply(unsigned int sequence, Clock::time_point deadline) {
        return XPointer<Reply>(static_cast<Reply*>(awaitReply(sequence, deadline)));
    }

    // An event already received or readable now, or null.
    XPointer<xcb_generic_event_t> pollEvent();
    // The next event, or null when the deadline passed first. Throws XError
    // when the connection breaks.
    XPointer<xcb_generic_event_t> nextEvent(Clock::time_point deadline);

    // The atoms of these names, in the same order, interned in one round trip.
    std::vector<xcb_atom_t> atoms(const std::vector<std::string>& names,
                                  Clock::time_point deadline);

    // A fresh invisible window for properties and selection traffic.
    xcb_window_t createWindow(std::uint32_t eventMask);

  private:
    // One attempt; false when the server hung up or refused, which may pass.
    bool connect();
    void* awaitReply(unsigned int sequence, Clock::time_point deadline);
    // Waits for the descriptor to become readable; false when the deadline passed.
    bool awaitReadable(Clock::time_point deadline);

    xcb_connection_t* connection = nullptr;
    const xcb_screen_t* screen = nullptr;
};

}  // namespace lumensnap::host
