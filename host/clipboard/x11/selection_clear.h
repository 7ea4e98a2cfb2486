#pragma once

#include "host/clipboard/x11/x_connection.h"

namespace lumensnap::host {

// Sets the CLIPBOARD owner to none, so that whoever held it lets go and a
// paste finds nothing, and confirms it. Throws XError when the server does not
// answer by the deadline, the connection breaks, or another client took the
// clipboard again at once.
void clearSelection(XConnection& x, XConnection::Clock::time_point deadline);

}  // namespace lumensnap::host
