#include "host/clipboard/wayland/selection_source.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "host/clipboard/holder_control.h"
#include "host/clipboard/wayland/data_device.h"
#include "host/clipboard/wayland/wayland_error.h"

namespace lumensnap::host {

namespace {

using Clock = WaylandConnection::Clock;

// One reader's copy of the contents, written as the reader takes it: a reader that does not
// read holds up nobody but itself, and is given up at its deadline.
class PendingSend {
  public:
    PendingSend(int fd, const std::string& text, Clock::time_point deadline)
        : fd(fd), text(text), deadline(deadline) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    ~PendingSend() {
        if (fd >= 0) ::close(fd);
    }
    PendingSend(const PendingSend&) = delete;
    PendingSend& operator=(const PendingSend&) = delete;

    int descriptor() const { return fd; }
    Clock::time_point due() const { return deadline; }

    // Writes what the pipe takes now; true when nothing more is to be done (all written, the
    // reader gone or its deadline passed).
    bool advance() {
        while (done < text.size()) {
            const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
            if (put > 0) {
                done += static_cast<std::size_t>(put);
                continue;
            }
            if (put < 0 && errno == EINTR) continue;
            if (put < 0 && errno == EAGAIN) return Clock::now() >= deadline;
            return true;
        }
        return true;
    }

  private:
    int fd;
    const std::string& text;
    std::size_t done = 0;
    Clock::time_point deadline;
};

// Far more readers at once than any desktop has; beyond it a new reader is turned away
// rather than the holder running out of descriptors.
constexpr std::size_t maxPendingSends = 256;

class SelectionSource {
  public:
    SelectionSource(const SelectionContents& contents, std::chrono::milliseconds setupTimeout,
                    std::chrono::milliseconds sendTimeout)
        : contents(contents),
          sendTimeout(sendTimeout),
          connection(Clock::now() + setupTimeout),
          device(connection) {
        const auto deadline = Clock::now() + setupTimeout;
        source = createDataSource(connection.protocol(), connection.manager());
        if (!source) throw WaylandError("cannot create a data-control source");
        static const SourceListener listener = {send, cancelled};
        wl_proxy_add_listener(
            source, reinterpret_cast<void (**)(void)>(const_cast<SourceListener*>(&listener)),
            this);
        for (const char* type :
             {"text/uri-list", "x-special/gnome-copied-files", "text/plain;charset=utf-8"})
            offerType(source, type);
        setSelection(device.get(), source);
        connection.roundtrip(deadline);
        if (lost || device.finished()) throw WaylandError("another client kept the clipboard");
    }

    ~SelectionSource() {
        if (source) destroySource(source);
    }

    // Serves until the selection is lost, the connection breaks, the host
    // asks to quit or the lifetime ends.
    void run(int control, const HolderLifetime& lifetime) {
        for (;;) {
            if (lost || device.finished()) {
                drainPending();
                return;
            }
            if (lifetime.over()) {
                giveUp();
                return;
            }
            wl_display* display = connection.display();
            if (wl_display_prepare_read(display) != 0) {
                connection.dispatchPending();
                continue;
            }
            if (wl_display_flush(display) < 0 && errno != EAGAIN) {
                wl_display_cancel_read(display);
                return;
            }
            std::vector<pollfd> watched = {{connection.descriptor(), POLLIN, 0},
                                           {lifetime.steadyTimer(), POLLIN, 0},
                                           {lifetime.wallTimer(), POLLIN, 0},
                                           {control, POLLIN, 0}};
            for (const auto& send : pending) watched.push_back({send.descriptor(), POLLOUT, 0});
            const int ready = ::poll(watched.data(), watched.size(), pollTimeout());
            if (ready < 0 && errno != EINTR) {
                wl_display_cancel_read(display);
                return;
            }
            advancePending();
            if (watched[0].revents) {
                if (wl_display_read_events(display) < 0) return;  // the compositor has gone
            } else {
                wl_display_cancel_read(display);
            }
            connection.dispatchPending();
            if (control >= 0 && watched[3].revents && hostAsksToEnd(control)) {
                giveUp();
                return;
            }
        }
    }

  private:
    // Until the nearest reader's deadline, or without end when no reader waits.
    int pollTimeout() const {
        if (pending.empty()) return -1;
        auto nearest = pending.front().due();
        for (const auto& send : pending) nearest = std::min(nearest, send.due());
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(nearest - Clock::now());
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }

    void advancePending() {
        std::erase_if(pending, [](PendingSend& send) { return send.advance(); });
    }

    // Finishes the copies under way, each within its own deadline, before the holder ends:
    // a reader that started before the end still gets the whole list.
    void drainPending() {
        while (!pending.empty()) {
            std::vector<pollfd> watched;
            for (const auto& send : pending) watched.push_back({send.descriptor(), POLLOUT, 0});
            if (::poll(watched.data(), watched.size(), pollTimeout()) < 0 && errno != EINTR) return;
            advancePending();
        }
    }

    // Withdraws the source, which leaves no selection if it still was the
    // selection, and waits until the compositor has done so: the host takes
    // the end of this process as the end of the offer.
    void giveUp() {
        drainPending();
        destroySource(source);
        source = nullptr;
        try {
            connection.roundtrip(Clock::now() + std::chrono::seconds(1));
        } catch (const WaylandError&) {
            // A broken connection has nothing left to withdraw.
        }
    }

    static void send(void* data, wl_proxy*, const char* mimeType, std::int32_t fd) {
        auto* self = static_cast<SelectionSource*>(data);
        const auto& c = self->contents;
        const std::string_view type(mimeType);
        const std::string* text = type == "text/uri-list"                  ? &c.uriList
                                  : type == "x-special/gnome-copied-files" ? &c.copiedFiles
                                  : type == "text/plain;charset=utf-8"     ? &c.pathText
                                                                           : nullptr;
        if (!text || self->pending.size() >= maxPendingSends) {
            ::close(fd);
            return;
        }
        self->pending.emplace_back(fd, *text, Clock::now() + self->sendTimeout);
        if (self->pending.back().advance()) self->pending.pop_back();
    }

    static void cancelled(void* data, wl_proxy*) {
        static_cast<SelectionSource*>(data)->lost = true;
    }

    const SelectionContents& contents;
    const std::chrono::milliseconds sendTimeout;
    WaylandConnection connection;
    DataDevice device;
    wl_proxy* source = nullptr;
    bool lost = false;
    std::list<PendingSend> pending;
};

}  // namespace

void serveWaylandSelection(const SelectionContents& contents, int control,
                           std::chrono::milliseconds setupTimeout,
                           std::chrono::milliseconds sendTimeout, const HolderLifetime& lifetime) {
    SelectionSource source(contents, setupTimeout, sendTimeout);
    sendControlText(control, "owned\n");
    source.run(control, lifetime);
}

}  // namespace lumensnap::host
