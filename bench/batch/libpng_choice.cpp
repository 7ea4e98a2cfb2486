// The libpng host of the benchmark links this in place of png_decoder.cpp.
#include "host/png/libpng_decoder.h"
#include "host/png/png_decoder.h"

namespace lumensnap::host {

// libpng reads the image only once all of it is there.
PNGDecoding decodePNG(std::span<const unsigned char> bytes, const ByteArrival& arrival) {
    if (!arrival.awaitThrough(bytes.size())) return {PNGVerdict::invalid};
    return decodeWithLibpng(bytes);
}

}  // namespace lumensnap::host
