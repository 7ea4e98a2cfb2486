#pragma once

#include <filesystem>

namespace lumensnap::host {

// The user's home folder: $HOME when it is an absolute path, else the
// password database entry of the real user.
std::filesystem::path homeFolder();

// Resolves and secures ~/Library/Caches/LumensnapStore/Clipboard: the home
// folder, Library and Library/Caches must be the user's own directories that
// nobody else can write; the store folder and the root are made private.
std::filesystem::path cacheRoot();

// Creates one private directory (mode 0700), or verifies that the existing
// item is a directory of the user with no group or other permission bits.
void ensureDirectory(const std::filesystem::path& path);

}  // namespace lumensnap::host
