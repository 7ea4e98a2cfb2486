#pragma once

#include "host/common/system_calls.h"

namespace lumensnap::host {

// Takes ".lock" inside the held root: judged by fstatat before it is opened
// (only a regular file is, without following a link, blocking or becoming a
// terminal), then proved through its descriptor to be that same private
// single-link file of the user, and locked exclusively without waiting.
// Closing the descriptor releases the lock.
FileDescriptor lockStorage(int root);

}  // namespace lumensnap::host
