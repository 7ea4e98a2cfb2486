#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "host/png/byte_arrival.h"

namespace lumensnap::host {

inline constexpr std::int64_t smallestPNG = 33;        // signature and a whole IHDR chunk
inline constexpr std::uint32_t maxPixelSide = 16'384;  // width and height each
inline constexpr std::uint32_t maxPixelArea = 16'000'000;

// Width and height of at least 1, neither above maxPixelSide, and an area of
// at most maxPixelArea (tested by division, so it cannot overflow).
bool pixelSizeAllowed(std::uint32_t width, std::uint32_t height) noexcept;

// Proves that bytes are one PNG image of sane size that decodes completely, and
// returns its (width, height). Refuses with "PNG signature, dimensions or size
// is invalid." or "PNG pixel decoding failed.". Bytes still arriving are read
// as arrival brings them; the answer is the one the whole bytes get.
std::pair<std::int64_t, std::int64_t> inspectPNG(std::span<const unsigned char> bytes,
                                                 const ByteArrival& arrival = AllBytesPresent{});

}  // namespace lumensnap::host
