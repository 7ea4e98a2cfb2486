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
// Uses the AVX2 decoder when the processor has it, else the scalar one; both
// give the same answer and the same bytes for every text.
bool decodeBase64(std::string_view text, unsigned char* out);

// The scalar decoder alone, one group of four characters at a time.
bool decodeBase64Scalar(std::string_view text, unsigned char* out);

// Whether this processor runs the AVX2 decoder (checked once, at first use).
bool base64UsesAVX2();

}  // namespace lumensnap::host
