#pragma once

#include <cstddef>
#include <optional>

#include "host/png/png_chunks.h"
#include "host/png/png_header.h"

namespace lumensnap::host {

// What identification learns of a PNG: its header and where its image data begins.
struct PngLayout {
    PngHeader header;
    std::size_t imageData = 0;  // offset of the first IDAT chunk
};

// Identifies one still PNG from its bytes up to the image data: the signature,
// IHDR as the first chunk, then every chunk before the first IDAT whole with a
// matching CRC, no second IHDR, at most one PLTE and only where the colour type
// allows it, a PLTE when the colour type needs one, no acTL (an animation holds
// more than one image) and no critical chunk this decoder does not know.
// Nothing when any of that fails, or when arrival is called off.
std::optional<PngLayout> identifyPNG(PngBytes bytes,
                                     const ByteArrival& arrival = AllBytesPresent{});

}  // namespace lumensnap::host
