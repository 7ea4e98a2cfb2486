#pragma once

#include <string_view>

namespace lumensnap::host {

// "batch-" or "partial-" followed by 36 hexadecimal digits or hyphens.
bool isBatchDirectoryName(std::string_view name);

// "NNN.png" with three decimal digits, or "complete.json".
bool isBatchEntryName(std::string_view name);

}  // namespace lumensnap::host
