#pragma once

#include "host/channel/framing.h"
#include "host/clipboard/clipboard.h"

namespace lumensnap::host {

// Answers messages until the peer closes the input or the first error; returns
// the process exit status.
int runMessageLoop(Channel& channel, Clipboard& clipboard);

}  // namespace lumensnap::host
