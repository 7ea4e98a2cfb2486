#pragma once

#include <string_view>

namespace lumensnap::host {

// "batch-" or "partial-" followed by 36 hexadecimal digits or hyphens.
bool isBatchDirectoryName(std::string_view name);

// A name the layout gives a stored image (see image_names.h), or "complete.json".
bool isBatchEntryName(std::string_view name);

}  // namespace lumensnap::host
