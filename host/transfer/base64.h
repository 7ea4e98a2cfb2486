#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace lumensnap::host {

// The number of bytes that text decodes to, when its shape is that of padded
// base64: a multiple of four characters with at most two "=" at the very end.
std::optional<std::size_t> base64DecodedSize(std::string_view text);

// Decodes padded base64 of the standard alphabet into out, which must have room
// for base64DecodedSize(text) bytes. Anything else, line breaks and spaces
// included, makes it return false; out may then hold a part of the bytes.
bool decodeBase64(std::string_view text, unsigned char* out);

}  // namespace lumensnap::host
