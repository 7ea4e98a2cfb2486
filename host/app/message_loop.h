#pragma once

#include <filesystem>
#include <functional>

#include "host/channel/framing.h"
#include "host/clipboard/clipboard.h"

namespace lumensnap::host {

// Answers messages until the peer closes the input or the first error; returns
// the process exit status. The home is asked for at the first transfer message.
int runMessageLoop(Channel& channel, Clipboard& clipboard,
                   const std::function<std::filesystem::path()>& home);
int runMessageLoop(Channel& channel, Clipboard& clipboard);

}  // namespace lumensnap::host
