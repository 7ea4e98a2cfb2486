#pragma once

#include <cstdint>

namespace lumensnap::host {

// Bytes held by the regular files that lie directly inside the batch
// directories of the held root. Nothing is followed or read but the two
// levels of listings; a listing that fails throws the system's error.
std::int64_t diskBytes(int root);

// Bytes held by the regular files directly inside one held batch folder.
std::int64_t folderBytes(int folder);

}  // namespace lumensnap::host
