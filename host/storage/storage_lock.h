#pragma once

#include <filesystem>

namespace lumensnap::host {

// Opens root/.lock without following a symbolic link, proves that it is the
// user's private single-link regular file, and locks it exclusively without
// waiting. Returns the locked descriptor.
int lockStorage(const std::filesystem::path& root);

// Releases and closes a descriptor returned by lockStorage.
void unlockStorage(int fd) noexcept;

}  // namespace lumensnap::host
