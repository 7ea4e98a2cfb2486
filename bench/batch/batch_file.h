#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "bench/batch/batch_pictures.h"

namespace lumensnap::bench {

// Writes a whole batch as the extension sends it, one framed message after
// another (4-byte little-endian length, then the JSON): "hello", "begin", and
// for each PNG "image", its "chunk" messages of 98,304 bytes (131,072 base64
// characters, the host's largest) and "endImage", then "commit".
void writeBatchFile(const std::filesystem::path& path, const std::string& batchID,
                    const std::vector<Bytes>& pngs);

}  // namespace lumensnap::bench
