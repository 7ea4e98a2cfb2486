#pragma once

#include <wayland-client.h>

#include <chrono>
#include <cstdint>

#include "host/clipboard/wayland/data_control.h"

namespace lumensnap::host {

// One connection to the compositor named by WAYLAND_DISPLAY, with its first
// seat and its data-control manager bound. Every wait is bounded by a
// deadline: the connection's descriptor is polled, never waited on blindly.
class WaylandConnection {
  public:
    using Clock = std::chrono::steady_clock;

    // Throws WaylandError when there is no compositor, it offers no seat or
    // no data-control, or it does not answer by the deadline.
    explicit WaylandConnection(Clock::time_point deadline);
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    wl_display* display() const { return connection; }
    int descriptor() const { return wl_display_get_fd(connection); }
    const DataControl& protocol() const { return *dataControl; }
    wl_proxy* manager() const { return dataManager; }
    wl_proxy* seat() const { return firstSeat; }

    // Waits until the compositor has answered everything sent so far.
    // Throws WaylandError at the deadline or when the connection fails.
    void roundtrip(Clock::time_point deadline);
    // Dispatches what is queued, or else waits for events until the deadline
    // and dispatches them; false when the deadline passed with nothing.
    // Throws WaylandError when the connection fails.
    bool dispatch(Clock::time_point deadline);
    // Dispatches events already read. Throws WaylandError on a failure.
    void dispatchPending();
    // Sends everything queued. Throws WaylandError at the deadline or on a failure.
    void flush(Clock::time_point deadline);
    // Throws WaylandError when the connection has failed.
    void check() const;

  private:
    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version);
    static void globalRemove(void*, wl_registry*, std::uint32_t) {}
    void disconnect() noexcept;

    wl_display* connection = nullptr;
    wl_registry* registry = nullptr;
    wl_proxy* firstSeat = nullptr;
    wl_proxy* dataManager = nullptr;
    const DataControl* dataControl = nullptr;
    std::uint32_t extName = 0, extVersion = 0, wlrName = 0, wlrVersion = 0;
};

}  // namespace lumensnap::host
