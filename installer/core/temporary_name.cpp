#include "installer/core/temporary_name.h"

#include <algorithm>

namespace lumensnap::installer {

namespace {

constexpr std::string_view uniqueSuffix = "XXXXXX";

// mkstemp fills the suffix from letters and digits only.
bool isUniqueCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string temporaryPattern(const std::filesystem::path& destination) {
    return (destination.parent_path() /
            ("." + destination.filename().string() + "." + std::string(uniqueSuffix)))
        .string();
}

bool isTemporaryOf(std::string_view entry, std::string_view destinationName) {
    const std::size_t prefix = destinationName.size() + 2;
    if (entry.size() != prefix + uniqueSuffix.size()) return false;
    if (entry[0] != '.' || entry.substr(1, destinationName.size()) != destinationName ||
        entry[prefix - 1] != '.')
        return false;
    const std::string_view unique = entry.substr(prefix);
    return std::all_of(unique.begin(), unique.end(), isUniqueCharacter);
}

}  // namespace lumensnap::installer
