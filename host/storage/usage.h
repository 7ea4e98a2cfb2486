#pragma once

#include <cstdint>
#include <filesystem>

namespace lumensnap::host {

// Bytes held by the regular files that lie directly inside the batch
// directories of root. Nothing is followed, opened or read.
std::int64_t diskBytes(const std::filesystem::path& root);

}  // namespace lumensnap::host
