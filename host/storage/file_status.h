#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumensnap::host {

// lstat without following a final symbolic link; nothing when it fails.
std::optional<struct stat> statusOf(const std::filesystem::path& path);

// Every entry name of a directory, hidden ones included; throws on error.
std::vector<std::string> listDirectory(const std::filesystem::path& path);

}  // namespace lumensnap::host
