#pragma once

#include <filesystem>

namespace lumensnap::reliability {

// Gives a path a modification time this many seconds ago; a link itself, never its target.
void age(const std::filesystem::path& path, long seconds);

}  // namespace lumensnap::reliability
