#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumensnap::reliability {

// The messages of one whole batch as the extension sends them: "begin", then for each PNG
// "image", its base64 chunks of at most piece bytes and "endImage", then "commit".
std::vector<nlohmann::json> batchMessages(const std::string& id,
                                          const std::vector<std::string>& pngs,
                                          std::size_t piece = 98'304);

// A random UUID in its 36-character text form.
std::string randomBatchID(std::mt19937_64& random);

}  // namespace lumensnap::reliability
