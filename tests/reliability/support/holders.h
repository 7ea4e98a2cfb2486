#pragma once

#include <sys/types.h>

#include <filesystem>
#include <vector>

namespace lumensnap::reliability {

// Processes of the built host whose environment names this HOME: a campaign gives each of its
// homes to its own hosts only, so these are the clipboard holders its hosts left behind.
std::vector<pid_t> holdersFor(const std::filesystem::path& home);

// Ends those processes with SIGKILL, by pid, and returns how many there were.
std::size_t endHolders(const std::filesystem::path& home);

}  // namespace lumensnap::reliability
