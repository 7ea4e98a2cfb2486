#include "host/clipboard/wayland/wayland_selection.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "host/clipboard/wayland/data_device.h"
#include "host/clipboard/wayland/wayland_error.h"

namespace lumensnap::host {

namespace {

using Clock = WaylandConnection::Clock;

// Far above any file list; a larger selection is not ours.
constexpr std::size_t maxSelectionBytes = 64u << 20;

// Everything until end of file, waiting until the deadline at most.
std::string readAll(int fd, Clock::time_point deadline) {
    std::string text;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) throw WaylandError("the clipboard's owner did not answer in time");
        pollfd target{fd, POLLIN, 0};
        const int ready = ::poll(&target, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) throw WaylandError("poll on the selection failed");
        if (ready <= 0) continue;
        char chunk[65536];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0) return text;
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            throw WaylandError("reading the selection failed");
        }
        text.append(chunk, static_cast<std::size_t>(got));
        if (text.size() > maxSelectionBytes) throw WaylandError("the selection is too large");
    }
}

bool sessionNamed() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return display && *display;
}

}  // namespace

bool waylandDataControlOffered(std::chrono::milliseconds timeout) {
    if (!sessionNamed()) return false;
    try {
        WaylandConnection connection(Clock::now() + timeout);
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<std::string> readWaylandSelection(const std::string& mimeType,
                                                std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    if (!sessionNamed()) throw WaylandError("no Wayland session");
    WaylandConnection connection(deadline);
    DataDevice device(connection);
    while (!device.selectionKnown() && !device.finished()) connection.roundtrip(deadline);
    const auto& offer = device.selection();
    if (!offer) return std::nullopt;
    if (std::find(offer->types.begin(), offer->types.end(), mimeType) == offer->types.end())
        return std::nullopt;

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw WaylandError("cannot make a pipe");
    receiveOffer(offer->proxy, mimeType.c_str(), ends[1]);
    ::close(ends[1]);
    try {
        connection.flush(deadline);
        std::string text = readAll(ends[0], deadline);
        ::close(ends[0]);
        return text;
    } catch (...) {
        ::close(ends[0]);
        throw;
    }
}

void clearWaylandSelection(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    if (!sessionNamed()) throw WaylandError("no Wayland session");
    WaylandConnection connection(deadline);
    DataDevice device(connection);
    setSelection(device.get(), nullptr);
    connection.roundtrip(deadline);
    // The compositor reports the change after the request: one more round
    // trip makes sure it has been seen.
    connection.roundtrip(deadline);
    if (device.selection()) throw WaylandError("another client set the clipboard at once");
}

}  // namespace lumensnap::host
