#pragma once

#include <cstdint>
#include <span>

namespace lumensnap::host {

// What a PNG decoder made of one stream.
enum class PNGVerdict {
    decoded,      // one still image within the pixel limits; every row decoded
    invalid,      // not readable up to its image data, more than one image, or out of limits
    undecodable,  // a sound header, but image data that does not decode completely
};

struct PNGDecoding {
    PNGVerdict verdict = PNGVerdict::invalid;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// libpng's progressive reader over bytes that already start with the PNG
// signature: the chunks up to the image data (an "acTL" there means an
// animation), the header's size against pixelSizeAllowed, then every row of
// every pass through one row buffer, with chunk CRCs and the zlib Adler-32
// checked. No pixel buffer of the whole image is ever made.
PNGDecoding decodeWithLibpng(std::span<const unsigned char> bytes);

}  // namespace lumensnap::host
