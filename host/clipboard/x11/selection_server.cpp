#include "host/clipboard/x11/selection_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "host/clipboard/holder_control.h"
#include "host/clipboard/holder_lifetime.h"
#include "host/clipboard/target_reader.h"
#include "host/clipboard/x11/incr_transfer.h"
#include "host/clipboard/x11/incr_transfers.h"
#include "host/clipboard/x11/x_connection.h"
#include "host/clipboard/x11/x_error.h"

namespace lumensnap::host {

namespace {

enum Name : std::size_t {
    clipboardName,
    targetsName,
    timestampName,
    multipleName,
    incrName,
    utf8StringName,
    windowPIDName,
    timePropertyName,
    firstOfferedName,  // then offeredTargets(), in their order
};

std::vector<std::string> atomNames() {
    std::vector<std::string> names = {
        "CLIPBOARD", "TARGETS",     "TIMESTAMP",   "MULTIPLE",
        "INCR",      "UTF8_STRING", "_NET_WM_PID", "_LUMENSNAP_SERVER_TIME"};
    for (const auto target : offeredTargets()) names.emplace_back(target);
    return names;
}

// UTF8_STRING is X11's own name for the paths as text.
constexpr std::string_view plainText = "text/plain;charset=utf-8";

// A ChangeProperty request with the BIG-REQUESTS length field.
constexpr std::size_t changePropertyHeader = 28;
// The most one property carries: a larger reply goes in chunks of this size.
// Small enough that a chunk costs the holder little, and that xcb hands it to
// the server in one go.
constexpr std::size_t largestChunk = 256u << 10;
constexpr int eventsPerRound = 64;

class SelectionServer {
  public:
    SelectionServer(const SelectionContents& contents, XConnection::Clock::time_point deadline,
                    std::chrono::milliseconds sendTimeout)
        : x(deadline), contents(contents) {
        xcb_prefetch_maximum_request_length(x.get());
        atom = x.atoms(atomNames(), deadline);
        const std::size_t maxRequest = std::size_t(xcb_get_maximum_request_length(x.get())) * 4;
        if (maxRequest <= changePropertyHeader + 4) throw XError("the X server takes no property");
        chunk.resize(std::min(largestChunk, (maxRequest - changePropertyHeader) & ~std::size_t(3)));
        transfers.emplace(x.get(), atom[incrName], sendTimeout);
        window = x.createWindow(XCB_EVENT_MASK_PROPERTY_CHANGE);
        const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
        xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, window, atom[windowPIDName],
                            XCB_ATOM_CARDINAL, 32, 1, &pid);
        acquired = serverTime(deadline);
        xcb_set_selection_owner(x.get(), window, atom[clipboardName], acquired);
        const auto owner = x.reply<xcb_get_selection_owner_reply_t>(
            xcb_get_selection_owner(x.get(), atom[clipboardName]).sequence, deadline);
        if (owner->owner != window) throw XError("another client kept the clipboard");
    }

    xcb_window_t ownerWindow() const { return window; }
    xcb_timestamp_t ownedSince() const { return acquired; }

    // Serves requests until the selection is lost, the connection breaks, the
    // host asks to quit or the lifetime ends.
    void run(int control, const HolderLifetime& lifetime) {
        for (;;) {
            // A bounded batch, so that readers that keep the holder busy do
            // not keep it from deadlines, the host and the lifetime.
            bool more = true;
            for (int handled = 0; more && handled < eventsPerRound; ++handled) {
                const auto event = x.pollEvent();
                if (event) handle(*event);
                more = event != nullptr;
            }
            transfers->dropOverdue();
            x.flush();
            // Once another program has the clipboard, the transfers under way
            // may still finish, each step within its deadline: those readers
            // asked while the screenshots were the clipboard, and their paste
            // would otherwise hang until they give up. Ending for the host or
            // for the lifetime drops them instead (giveUp): the host waits
            // only briefly for the end, and the files may soon be removed.
            if (lost && transfers->empty()) {
                finish();
                return;
            }
            if (lifetime.over()) {
                giveUp();
                return;
            }
            pollfd watched[4] = {{x.descriptor(), POLLIN, 0},
                                 {lifetime.steadyTimer(), POLLIN, 0},
                                 {lifetime.wallTimer(), POLLIN, 0},
                                 {control, POLLIN, 0}};
            // Events left over may already sit in xcb's queue, out of poll's sight.
            const int ready = ::poll(watched, control >= 0 ? 4 : 3, more ? 0 : pollTimeout());
            if (ready < 0 && errno != EINTR) return;
            if (control >= 0 && watched[3].revents && hostAsksToEnd(control)) {
                giveUp();
                return;
            }
        }
    }

  private:
    // Hands the selection to nobody, unless another client has taken it since,
    // and waits until the server has done so: the host takes the end of this
    // process as the end of the offer.
    void giveUp() {
        xcb_set_selection_owner(x.get(), XCB_WINDOW_NONE, atom[clipboardName], acquired);
        finish();
    }

    // Waits until the server has carried out everything sent so far: it drops
    // what a client that hangs up still had queued, and a requestor would then
    // wait forever for its answer.
    void finish() {
        try {
            x.reply<xcb_get_selection_owner_reply_t>(
                xcb_get_selection_owner(x.get(), atom[clipboardName]).sequence,
                XConnection::Clock::now() + std::chrono::seconds(1));
        } catch (const XError&) {
            // A broken connection has nothing left to deliver.
        }
    }

    // A timestamp of the server's own clock: the time of the PropertyNotify that
    // a zero-length append to our window produces.
    xcb_timestamp_t serverTime(XConnection::Clock::time_point deadline) {
        xcb_change_property(x.get(), XCB_PROP_MODE_APPEND, window, atom[timePropertyName],
                            XCB_ATOM_INTEGER, 8, 0, nullptr);
        for (;;) {
            auto event = x.nextEvent(deadline);
            if (!event) throw XError("the X server did not answer in time");
            if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) continue;
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            if (notify->window == window && notify->atom == atom[timePropertyName])
                return notify->time;
        }
    }

    // Until the nearest step deadline of a transfer, or without end when none is under way.
    int pollTimeout() const {
        const auto due = transfers->nearestDue();
        if (!due) return -1;
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*due - XConnection::Clock::now());
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }

    void handle(const xcb_generic_event_t& event) {
        switch (event.response_type & 0x7f) {
            case 0: {
                // The error of a request sent without waiting for its answer:
                // a requestor whose window has gone mid-transfer.
                const auto& error = reinterpret_cast<const xcb_generic_error_t&>(event);
                if (error.error_code == XCB_WINDOW) transfers->windowGone(error.resource_id);
                return;
            }
            case XCB_SELECTION_CLEAR: {
                // Any client can send a SelectionClear of its own making (it
                // then carries the send-event bit); only the server's means
                // that another client has taken the clipboard.
                if (event.response_type & 0x80) return;
                const auto& clear = reinterpret_cast<const xcb_selection_clear_event_t&>(event);
                if (clear.selection == atom[clipboardName] && clear.owner == window) lost = true;
                return;
            }
            case XCB_SELECTION_REQUEST:
                answer(reinterpret_cast<const xcb_selection_request_event_t&>(event));
                return;
            case XCB_PROPERTY_NOTIFY: {
                const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
                if (notify.state == XCB_PROPERTY_DELETE)
                    transfers->propertyDeleted(notify.window, notify.atom, chunk);
                return;
            }
            default:
                return;
        }
    }

    void answer(const xcb_selection_request_event_t& request) {
        // Clients from before ICCCM 2 leave the property None and mean the target.
        const xcb_atom_t property = request.property ? request.property : request.target;
        bool served = false;
        // A request that crossed the loss of the selection is refused.
        const bool ours = !lost && request.selection == atom[clipboardName] &&
                          request.owner == window &&
                          (request.time == XCB_CURRENT_TIME || request.time >= acquired);
        if (ours) {
            if (request.target == atom[multipleName])
                served = request.property && answerMultiple(request.requestor, property);
            else
                served = convert(request.requestor, request.target, property);
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = served ? property : xcb_atom_t{XCB_ATOM_NONE};
        xcb_send_event(x.get(), 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
    }

    void put(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type, std::uint8_t format,
             std::uint32_t units, const void* data) {
        xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, requestor, property, type, format,
                            units, data);
    }

    // The offered target that this atom names, if any.
    std::optional<std::string_view> offeredTarget(xcb_atom_t target) const {
        if (target == atom[utf8StringName]) return plainText;
        const auto& offered = offeredTargets();
        for (std::size_t i = 0; i < offered.size(); ++i)
            if (atom[firstOfferedName + i] == target) return offered[i];
        return std::nullopt;
    }

    bool convert(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property) {
        if (target == atom[targetsName]) {
            std::vector<xcb_atom_t> offered = {atom[targetsName], atom[timestampName],
                                               atom[multipleName]};
            const auto& names = offeredTargets();
            for (std::size_t i = 0; i < names.size(); ++i) {
                // UTF8_STRING, X11's own name for the paths as text, beside the MIME one.
                if (names[i] == plainText) offered.push_back(atom[utf8StringName]);
                offered.push_back(atom[firstOfferedName + i]);
            }
            put(requestor, property, XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(offered.size()),
                offered.data());
            return true;
        }
        if (target == atom[timestampName]) {
            put(requestor, property, XCB_ATOM_INTEGER, 32, 1, &acquired);
            return true;
        }
        const auto name = offeredTarget(target);
        return name && serve(requestor, property, target, *name);
    }

    // One property when the target fits one, else an INCR transfer. Refused
    // when a stored file cannot be read before the answer goes out.
    bool serve(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
               std::string_view name) {
        std::unique_ptr<TargetReader> reader;
        try {
            reader = openTarget(contents, name);
            if (!reader) return false;
            if (reader->size() <= chunk.size()) {
                const std::size_t size = readChunk(*reader, chunk);
                // A file that changed while it was read.
                if (size != reader->size()) return false;
                put(requestor, property, type, 8, static_cast<std::uint32_t>(size), chunk.data());
                return true;
            }
        } catch (const std::system_error&) {
            return false;
        }
        if (transfers->full()) return false;
        transfers->start(requestor, property, type, std::move(reader));
        return true;
    }

    // ICCCM MULTIPLE: the property holds (target, property) pairs; each pair we
    // cannot serve gets its property replaced by None.
    bool answerMultiple(xcb_window_t requestor, xcb_atom_t property) {
        XPointer<xcb_get_property_reply_t> pairs;
        try {
            pairs = x.reply<xcb_get_property_reply_t>(
                xcb_get_property(x.get(), 0, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                 1024)
                    .sequence,
                XConnection::Clock::now() + std::chrono::seconds(2));
        } catch (const XError&) {
            return false;
        }
        if (pairs->format != 32 || pairs->bytes_after != 0) return false;
        const int count = xcb_get_property_value_length(pairs.get()) / 4;
        if (count % 2 != 0) return false;
        std::vector<xcb_atom_t> list(
            static_cast<const xcb_atom_t*>(xcb_get_property_value(pairs.get())),
            static_cast<const xcb_atom_t*>(xcb_get_property_value(pairs.get())) + count);
        for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
            const bool served = list[i] != atom[multipleName] && list[i + 1] != XCB_ATOM_NONE &&
                                convert(requestor, list[i], list[i + 1]);
            if (!served) list[i + 1] = XCB_ATOM_NONE;
        }
        put(requestor, property, pairs->type, 32, static_cast<std::uint32_t>(list.size()),
            list.data());
        return true;
    }

    XConnection x;
    const SelectionContents& contents;
    std::vector<xcb_atom_t> atom;
    std::vector<char> chunk;  // one property's bytes, shared by every transfer in turn
    std::optional<IncrTransfers> transfers;
    bool lost = false;  // another client has taken the clipboard
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_timestamp_t acquired = XCB_CURRENT_TIME;
};

}  // namespace

void serveSelection(const SelectionContents& contents, int control,
                    std::chrono::milliseconds setupTimeout, std::chrono::milliseconds sendTimeout,
                    const HolderLifetime& lifetime) {
    SelectionServer server(contents, XConnection::Clock::now() + setupTimeout, sendTimeout);
    sendControlText(control, "owned " + std::to_string(server.ownerWindow()) + " " +
                                 std::to_string(server.ownedSince()) + "\n");
    server.run(control, lifetime);
}

}  // namespace lumensnap::host
