#pragma once

#include <filesystem>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "host/clipboard/memory_clipboard.h"

namespace lumensnap::reliability {

// The host's own message loop, run in this process on a thread of its own and spoken to
// through pipes, with the clipboard in memory: the host's replies and disk work exactly,
// without a process or an X server, under the home it is given.
class LoopHost {
  public:
    explicit LoopHost(std::filesystem::path home);
    ~LoopHost();  // closes the input and waits for the loop
    LoopHost(const LoopHost&) = delete;
    LoopHost& operator=(const LoopHost&) = delete;

    // Sends one message and returns the reply; nothing when the loop ended without one.
    std::optional<nlohmann::json> request(const nlohmann::json& message);
    // Closes the input and returns the loop's exit status.
    int finish();

    host::MemoryClipboard clipboard;

  private:
    int toHost[2] = {-1, -1};
    int fromHost[2] = {-1, -1};
    int status = -1;
    std::filesystem::path home;
    std::thread loop;
};

}  // namespace lumensnap::reliability
