#include "host/clipboard/wayland/selection_source.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "host/clipboard/holder_control.h"
#include "host/clipboard/target_reader.h"
#include "host/clipboard/wayland/data_device.h"
#include "host/clipboard/wayland/pending_send.h"
#include "host/clipboard/wayland/wayland_error.h"

namespace lumensnap::host {

namespace {

using Clock = WaylandConnection::Clock;

// Far more readers at once than any desktop has; beyond it a new reader is turned away
// rather than the holder running out of descriptors, or of memory (each waiting reader holds
// a buffer of up to PendingSend::bufferBytes).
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
        for (const auto type : offeredTargets()) offerType(source, std::string(type).c_str());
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
                drainPending(lifetime);
                return;
            }
            if (lifetime.over()) {
                giveUp(lifetime);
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
                giveUp(lifetime);
                return;
            }
        }
    }

  private:
    // Until the nearest step deadline of a reader, or without end when no reader waits.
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

    // Finishes the copies under way, each step within its deadline, before the holder ends: a
    // reader that started before the end still gets the whole target. Not past the lifetime,
    // though: a reader that keeps taking a few bytes at a time must not keep the holder
    // offering files that are about to go.
    void drainPending(const HolderLifetime& lifetime) {
        while (!pending.empty()) {
            if (lifetime.over()) {
                pending.clear();
                return;
            }
            std::vector<pollfd> watched = {{lifetime.steadyTimer(), POLLIN, 0},
                                           {lifetime.wallTimer(), POLLIN, 0}};
            for (const auto& send : pending) watched.push_back({send.descriptor(), POLLOUT, 0});
            if (::poll(watched.data(), watched.size(), pollTimeout()) < 0 && errno != EINTR) return;
            advancePending();
        }
    }

    // Withdraws the source, which leaves no selection if it still was the
    // selection, and waits until the compositor has done so: the host takes
    // the end of this process as the end of the offer.
    void giveUp(const HolderLifetime& lifetime) {
        drainPending(lifetime);
        destroySource(source);
        source = nullptr;
        try {
            connection.roundtrip(Clock::now() + std::chrono::seconds(1));
        } catch (const WaylandError&) {
            // A broken connection has nothing left to withdraw.
        }
    }

    // Called from the Wayland dispatch, which nothing may be thrown through.
    static void send(void* data, wl_proxy*, const char* mimeType, std::int32_t fd) {
        static_cast<SelectionSource*>(data)->startSend(mimeType, fd);
    }

    // Starts writing one reader's copy, or closes its pipe when the type is not offered, too
    // many readers wait already, or a stored file cannot be opened: that reader gets nothing,
    // the holder goes on.
    void startSend(std::string_view type, int fd) noexcept {
        std::unique_ptr<TargetReader> target;
        if (pending.size() < maxPendingSends) {
            try {
                target = openTarget(contents, type);
            } catch (const std::exception&) {
            }
        }
        if (!target) {
            ::close(fd);
            return;
        }
        try {
            pending.emplace_back(fd, std::move(target), sendTimeout);
        } catch (const std::exception&) {
            ::close(fd);  // not taken over: the send was never made
            return;
        }
        if (pending.back().advance()) pending.pop_back();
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
