#pragma once

#include <cstdint>
#include <optional>

#include "host/png/png_chunks.h"

namespace lumensnap::host {

// The fields of an IHDR chunk that shape the image data.
struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bitDepth = 0;
    std::uint8_t colourType = 0;
    bool interlaced = false;

    // Bits of one pixel: channels times bit depth.
    unsigned bitsPerPixel() const;
    // Colour type 3 indexes a palette.
    bool needsPalette() const { return colourType == 3; }
    // Grey images (types 0 and 4) may not carry a palette.
    bool allowsPalette() const { return (colourType & 2) != 0; }
};

// The header held by the data of an IHDR chunk, when it is 13 bytes of a legal
// combination: width and height from 1 to 2^31 - 1, a bit depth allowed for the
// colour type, compression and filter method 0, interlace method 0 or 1.
std::optional<PngHeader> parseHeader(PngBytes data);

}  // namespace lumensnap::host
