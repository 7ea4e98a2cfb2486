#pragma once

#include <string>
#include <string_view>

namespace lumensnap::installer {

// SHA-256 of the bytes as 64 lower-case hexadecimal characters.
std::string digest(std::string_view data);

}  // namespace lumensnap::installer
