#include "host/clipboard/x11/selection_reader.h"

#include "host/clipboard/x11/x_connection.h"
#include "host/clipboard/x11/x_error.h"

namespace lumensnap::host {

namespace {

// Far above any file list; a larger property is not ours.
constexpr std::uint32_t maxSelectionBytes = 64u << 20;

// A window made for one read, destroyed with it, so that a kept connection
// does not gather them.
class RequestorWindow {
  public:
    explicit RequestorWindow(XConnection& x) : x(x), id(x.createWindow(0)) {}
    ~RequestorWindow() { xcb_destroy_window(x.get(), id); }
    RequestorWindow(const RequestorWindow&) = delete;
    RequestorWindow& operator=(const RequestorWindow&) = delete;

    XConnection& x;
    const xcb_window_t id;
};

}  // namespace

std::optional<std::string> readSelection(XConnection& x, const std::string& target,
                                         XConnection::Clock::time_point deadline) {
    const auto atom = x.atoms({"CLIPBOARD", target, "_LUMENSNAP_SELECTION"}, deadline);
    const xcb_atom_t clipboard = atom[0], wanted = atom[1], property = atom[2];

    const auto current = x.reply<xcb_get_selection_owner_reply_t>(
        xcb_get_selection_owner(x.get(), clipboard).sequence, deadline);
    if (current->owner == XCB_WINDOW_NONE) return std::nullopt;

    const RequestorWindow window(x);
    const xcb_window_t requestor = window.id;
    xcb_convert_selection(x.get(), requestor, clipboard, wanted, property, XCB_CURRENT_TIME);
    for (;;) {
        const auto event = x.nextEvent(deadline);
        if (!event) throw XError("the clipboard did not answer in time");
        if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY) continue;
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
        if (notify->requestor != requestor) continue;
        if (notify->property == XCB_ATOM_NONE) return std::nullopt;
        break;
    }

    const auto value = x.reply<xcb_get_property_reply_t>(
        xcb_get_property(x.get(), 1, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                         maxSelectionBytes / 4)
            .sequence,
        deadline);
    // An INCR transfer or anything cut short is not a reply we can compare.
    if (value->type != wanted || value->format != 8 || value->bytes_after != 0) return std::nullopt;
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(value.get()));
    return std::string(bytes, bytes + xcb_get_property_value_length(value.get()));
}

std::optional<std::string> readSelection(const std::string& target,
                                         std::chrono::milliseconds timeout) {
    const auto deadline = XConnection::Clock::now() + timeout;
    XConnection x(deadline);
    return readSelection(x, target, deadline);
}

}  // namespace lumensnap::host
