#include "host/clipboard/wayland/wayland_connection.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "host/clipboard/wayland/wayland_error.h"

namespace lumensnap::host {

namespace {

// Waits for events on the descriptor; false when the deadline passed.
bool await(int fd, short events, WaylandConnection::Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - WaylandConnection::Clock::now());
        if (left.count() <= 0) return false;
        pollfd target{fd, events, 0};
        const int ready = ::poll(&target, 1, static_cast<int>(left.count()));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR)
            throw WaylandError("poll on the Wayland connection failed");
    }
}

void syncDone(void* data, wl_callback*, std::uint32_t) {
    *static_cast<bool*>(data) = true;
}

const wl_callback_listener syncListener = {syncDone};

}  // namespace

WaylandConnection::WaylandConnection(Clock::time_point deadline) {
    connection = wl_display_connect(nullptr);
    if (!connection) throw WaylandError("cannot connect to the Wayland compositor");
    try {
        static const wl_registry_listener listener = {global, globalRemove};
        registry = wl_display_get_registry(connection);
        wl_registry_add_listener(registry, &listener, this);
        roundtrip(deadline);
        if (!firstSeat) throw WaylandError("the Wayland compositor offers no seat");
        if (extName) {
            dataControl = &extDataControl;
            dataManager = static_cast<wl_proxy*>(
                wl_registry_bind(registry, extName, extDataControl.manager,
                                 std::min(extVersion, extDataControl.newestVersion)));
        } else if (wlrName) {
            dataControl = &wlrDataControl;
            dataManager = static_cast<wl_proxy*>(
                wl_registry_bind(registry, wlrName, wlrDataControl.manager,
                                 std::min(wlrVersion, wlrDataControl.newestVersion)));
        } else {
            throw WaylandError("the Wayland compositor offers no data-control");
        }
    } catch (...) {
        disconnect();
        throw;
    }
}

void WaylandConnection::global(void* data, wl_registry* registry, std::uint32_t name,
                               const char* interface, std::uint32_t version) {
    auto* self = static_cast<WaylandConnection*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->firstSeat) {
        self->firstSeat =
            static_cast<wl_proxy*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, extDataControl.managerName) == 0) {
        self->extName = name;
        self->extVersion = version;
    } else if (std::strcmp(interface, wlrDataControl.managerName) == 0) {
        self->wlrName = name;
        self->wlrVersion = version;
    }
}

WaylandConnection::~WaylandConnection() {
    disconnect();
}

void WaylandConnection::disconnect() noexcept {
    if (!connection) return;
    if (dataManager) destroyManager(dataManager);
    if (firstSeat) wl_proxy_destroy(firstSeat);
    if (registry) wl_registry_destroy(registry);
    // Requests still queued are sent without waiting; a full socket drops them.
    wl_display_flush(connection);
    wl_display_disconnect(connection);
    connection = nullptr;
    dataManager = firstSeat = nullptr;
    registry = nullptr;
}

void WaylandConnection::check() const {
    if (const int error = wl_display_get_error(connection))
        throw WaylandError(std::string("Wayland connection failed: ") + std::strerror(error));
}

void WaylandConnection::flush(Clock::time_point deadline) {
    for (;;) {
        if (wl_display_flush(connection) >= 0) return;
        if (errno != EAGAIN) throw WaylandError("Wayland connection broken");
        if (!await(descriptor(), POLLOUT, deadline))
            throw WaylandError("the Wayland compositor did not take our requests in time");
    }
}

void WaylandConnection::dispatchPending() {
    if (wl_display_dispatch_pending(connection) < 0) check();
    check();
}

bool WaylandConnection::dispatch(Clock::time_point deadline) {
    if (wl_display_prepare_read(connection) != 0) {
        dispatchPending();
        return true;
    }
    try {
        flush(deadline);
        if (!await(descriptor(), POLLIN, deadline)) {
            wl_display_cancel_read(connection);
            return false;
        }
    } catch (...) {
        wl_display_cancel_read(connection);
        throw;
    }
    if (wl_display_read_events(connection) < 0) {
        check();
        throw WaylandError("Wayland connection broken");
    }
    dispatchPending();
    return true;
}

void WaylandConnection::roundtrip(Clock::time_point deadline) {
    bool done = false;
    wl_callback* callback = wl_display_sync(connection);
    wl_callback_add_listener(callback, &syncListener, &done);
    try {
        while (!done)
            if (!dispatch(deadline))
                throw WaylandError("the Wayland compositor did not answer in time");
    } catch (...) {
        wl_callback_destroy(callback);
        throw;
    }
    wl_callback_destroy(callback);
}

}  // namespace lumensnap::host
