#pragma once

#include <cstdint>

namespace lumensnap::host {

// Bytes held by the regular files that lie directly inside the batch
// directories of the held root. Nothing is followed, opened or read.
std::int64_t diskBytes(int root);

}  // namespace lumensnap::host
