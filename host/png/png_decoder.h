#pragma once

#include <span>

#include "host/png/byte_arrival.h"
#include "host/png/libpng_decoder.h"

namespace lumensnap::host {

// The decoder inspectPNG trusts: decodeWithIsal. This one function sits alone
// in its file so that the benchmark can build a host that links
// decodeWithLibpng in its place and set the two side by side.
PNGDecoding decodePNG(std::span<const unsigned char> bytes, const ByteArrival& arrival);

}  // namespace lumensnap::host
