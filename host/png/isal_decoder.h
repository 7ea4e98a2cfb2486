#pragma once

#include <span>

#include "host/png/byte_arrival.h"
#include "host/png/libpng_decoder.h"

namespace lumensnap::host {

// The validating decoder on ISA-L's inflate over bytes that already start with
// the PNG signature, with the same verdicts as decodeWithLibpng: identification
// up to the image data (an "acTL" there means an animation), the header's size
// against pixelSizeAllowed, then every byte of the image data and the chunks
// after it. Each chunk is read once arrival has it. One decoder state is kept
// for the process, so one image at a time is decoded.
PNGDecoding decodeWithIsal(std::span<const unsigned char> bytes,
                           const ByteArrival& arrival = AllBytesPresent{});

}  // namespace lumensnap::host
