#pragma once

#include <chrono>

namespace lumensnap::host {

// Sets the CLIPBOARD owner to none, so that whoever held it lets go and a
// paste finds nothing, and confirms it. Throws XError when there is no
// display, the server does not answer by the deadline, or another client took
// the clipboard again at once.
void clearSelection(std::chrono::milliseconds timeout);

}  // namespace lumensnap::host
