#pragma once

#include <cstddef>
#include <string_view>

namespace lumensnap::host {

inline constexpr std::size_t notDecoded = static_cast<std::size_t>(-1);

// Decodes the leading blocks of 32 characters of text with AVX2, always
// leaving at least the last four characters (the group that may carry
// padding) to the caller. Returns how many characters it decoded (a multiple
// of 32, writing three bytes for every four), or notDecoded when any of them is
// outside the standard alphabet ("=" included). Call only when the processor
// has AVX2.
std::size_t decodeBase64BlocksAVX2(std::string_view text, unsigned char* out);

}  // namespace lumensnap::host
