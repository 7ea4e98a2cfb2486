#include "host/clipboard/x11/selection_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/clipboard/holder_control.h"
#include "host/clipboard/holder_lifetime.h"
#include "host/clipboard/x11/x_connection.h"
#include "host/clipboard/x11/x_error.h"

namespace lumensnap::host {

namespace {

enum Name : std::size_t {
    clipboardName,
    targetsName,
    timestampName,
    multipleName,
    uriListName,
    copiedFilesName,
    utf8StringName,
    plainTextName,
    windowPIDName,
    timePropertyName,
};

const std::vector<std::string> names = {
    "CLIPBOARD",     "TARGETS",
    "TIMESTAMP",     "MULTIPLE",
    "text/uri-list", "x-special/gnome-copied-files",
    "UTF8_STRING",   "text/plain;charset=utf-8",
    "_NET_WM_PID",   "_LUMENSNAP_SERVER_TIME",
};

// A ChangeProperty request with the BIG-REQUESTS length field.
constexpr std::size_t changePropertyHeader = 28;

class SelectionServer {
  public:
    SelectionServer(const SelectionContents& contents, XConnection::Clock::time_point deadline)
        : x(deadline), contents(contents) {
        xcb_prefetch_maximum_request_length(x.get());
        atom = x.atoms(names, deadline);
        const std::size_t maxRequest = std::size_t(xcb_get_maximum_request_length(x.get())) * 4;
        // Larger replies would need INCR transfers; no batch comes near this.
        if (maxRequest <= changePropertyHeader ||
            contents.largest() > maxRequest - changePropertyHeader)
            throw XError("the file list does not fit one X request");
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
            while (auto event = x.pollEvent()) {
                if (!handle(*event)) {
                    finish();
                    return;
                }
            }
            x.flush();
            if (lifetime.over()) {
                giveUp();
                return;
            }
            pollfd watched[4] = {{x.descriptor(), POLLIN, 0},
                                 {lifetime.steadyTimer(), POLLIN, 0},
                                 {lifetime.wallTimer(), POLLIN, 0},
                                 {control, POLLIN, 0}};
            const int ready = ::poll(watched, control >= 0 ? 4 : 3, -1);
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

    // False when the holder should end.
    bool handle(const xcb_generic_event_t& event) {
        switch (event.response_type & 0x7f) {
            case XCB_SELECTION_CLEAR: {
                // Any client can send a SelectionClear of its own making (it
                // then carries the send-event bit); only the server's means
                // that another client has taken the clipboard.
                if (event.response_type & 0x80) return true;
                const auto& clear = reinterpret_cast<const xcb_selection_clear_event_t&>(event);
                return clear.selection != atom[clipboardName] || clear.owner != window;
            }
            case XCB_SELECTION_REQUEST:
                answer(reinterpret_cast<const xcb_selection_request_event_t&>(event));
                return true;
            default:
                // Errors from requestors that vanished mid-transfer, and other noise.
                return true;
        }
    }

    void answer(const xcb_selection_request_event_t& request) {
        // Clients from before ICCCM 2 leave the property None and mean the target.
        const xcb_atom_t property = request.property ? request.property : request.target;
        bool served = false;
        const bool ours = request.selection == atom[clipboardName] && request.owner == window &&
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

    void putText(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                 const std::string& text) {
        put(requestor, property, type, 8, static_cast<std::uint32_t>(text.size()), text.data());
    }

    bool convert(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property) {
        if (target == atom[targetsName]) {
            const xcb_atom_t offered[] = {
                atom[targetsName],     atom[timestampName],  atom[multipleName], atom[uriListName],
                atom[copiedFilesName], atom[utf8StringName], atom[plainTextName]};
            put(requestor, property, XCB_ATOM_ATOM, 32, std::size(offered), offered);
        } else if (target == atom[timestampName]) {
            put(requestor, property, XCB_ATOM_INTEGER, 32, 1, &acquired);
        } else if (target == atom[uriListName]) {
            putText(requestor, property, target, contents.uriList);
        } else if (target == atom[copiedFilesName]) {
            putText(requestor, property, target, contents.copiedFiles);
        } else if (target == atom[utf8StringName] || target == atom[plainTextName]) {
            putText(requestor, property, target, contents.pathText);
        } else {
            return false;
        }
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
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_timestamp_t acquired = XCB_CURRENT_TIME;
};

}  // namespace

void serveSelection(const SelectionContents& contents, int control,
                    std::chrono::milliseconds setupTimeout, const HolderLifetime& lifetime) {
    SelectionServer server(contents, XConnection::Clock::now() + setupTimeout);
    sendControlText(control, "owned " + std::to_string(server.ownerWindow()) + " " +
                                 std::to_string(server.ownedSince()) + "\n");
    server.run(control, lifetime);
}

}  // namespace lumensnap::host
