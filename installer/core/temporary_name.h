#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lumensnap::installer {

// The atomic write's temporary file sits beside its destination as "." + the destination's
// name + "." + six characters that mkstemp fills in. A temporary left by a process that died
// mid-write is recognised by this name alone.
std::string temporaryPattern(const std::filesystem::path& destination);
bool isTemporaryOf(std::string_view entry, std::string_view destinationName);

}  // namespace lumensnap::installer
