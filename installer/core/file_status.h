#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>

namespace lumensnap::installer {

// lstat of the item itself (a symbolic link is not followed); nothing when no item is there.
// Any other failure throws std::system_error.
std::optional<struct stat> statusOf(const std::filesystem::path& location);

// Removes the item at the location (unlink); throws std::system_error.
void removeFile(const std::filesystem::path& location);

}  // namespace lumensnap::installer
