#pragma once

#include <filesystem>

namespace lumensnap::installer {

// "." and ".." removed lexically and no trailing separator; symbolic links are not resolved.
std::filesystem::path standardised(const std::filesystem::path& location);

// The running user's home: $HOME when it is an absolute path, else the password database
// entry of the real user; standardised.
std::filesystem::path actualHome();

}  // namespace lumensnap::installer
