#include "host/clipboard/x11/selection_clear.h"

#include "host/clipboard/x11/x_error.h"

namespace lumensnap::host {

void clearSelection(XConnection& x, XConnection::Clock::time_point deadline) {
    const xcb_atom_t clipboard = x.atoms({"CLIPBOARD"}, deadline)[0];
    // CurrentTime is later than any owner's own time, so the request always applies.
    xcb_set_selection_owner(x.get(), XCB_WINDOW_NONE, clipboard, XCB_CURRENT_TIME);
    const auto owner = x.reply<xcb_get_selection_owner_reply_t>(
        xcb_get_selection_owner(x.get(), clipboard).sequence, deadline);
    if (owner->owner != XCB_WINDOW_NONE) throw XError("another client took the clipboard at once");
}

}  // namespace lumensnap::host
