#pragma once

#include <string_view>

namespace lumensnap::host {

// A UUID in its 36-character text form: groups of 8, 4, 4, 4 and 12
// hexadecimal digits, either case, joined by hyphens.
bool isBatchIdentifier(std::string_view text);

}  // namespace lumensnap::host
