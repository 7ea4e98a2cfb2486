#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "host/channel/framing.h"
#include "host/clipboard/clipboard.h"
#include "host/common/limits.h"

namespace lumensnap::host {

// Answers messages until the peer closes the input or the first error; returns
// the process exit status. The home is asked for at the first transfer message.
// `caller` is the accepted caller that "hello" reports.
int runMessageLoop(Channel& channel, Clipboard& clipboard,
                   const std::function<std::filesystem::path()>& home,
                   const std::string& caller = allowedOrigin);
int runMessageLoop(Channel& channel, Clipboard& clipboard,
                   const std::string& caller = allowedOrigin);

}  // namespace lumensnap::host
