#include "host/clipboard/wayland/selection_source.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/clipboard/holder_control.h"
#include "host/clipboard/wayland/data_device.h"
#include "host/clipboard/wayland/wayland_error.h"

namespace lumensnap::host {

namespace {

using Clock = WaylandConnection::Clock;

// Writes all of text to fd, or gives up at the deadline or when the reader has gone.
void writeWithin(int fd, const std::string& text, Clock::time_point deadline) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno != EAGAIN) return;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return;
        pollfd target{fd, POLLOUT, 0};
        if (::poll(&target, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return;
    }
}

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
            if (lost || device.finished()) return;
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
            pollfd watched[4] = {{connection.descriptor(), POLLIN, 0},
                                 {lifetime.steadyTimer(), POLLIN, 0},
                                 {lifetime.wallTimer(), POLLIN, 0},
                                 {control, POLLIN, 0}};
            const int ready = ::poll(watched, control >= 0 ? 4 : 3, -1);
            if (ready < 0 && errno != EINTR) {
                wl_display_cancel_read(display);
                return;
            }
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
    // Withdraws the source, which leaves no selection if it still was the
    // selection, and waits until the compositor has done so: the host takes
    // the end of this process as the end of the offer.
    void giveUp() {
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
        if (text) writeWithin(fd, *text, Clock::now() + self->sendTimeout);
        ::close(fd);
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
