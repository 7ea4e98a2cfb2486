#pragma once

#include <span>
#include <string>

namespace lumensnap::tools {

// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks): the form the
// host's strict decoder takes in a "chunk".
std::string base64Encode(std::span<const unsigned char> bytes);

}  // namespace lumensnap::tools
