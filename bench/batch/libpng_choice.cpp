// The libpng host of the benchmark links this in place of png_decoder.cpp.
#include "host/png/libpng_decoder.h"
#include "host/png/png_decoder.h"

namespace lumensnap::host {

PNGDecoding decodePNG(std::span<const unsigned char> bytes) {
    return decodeWithLibpng(bytes);
}

}  // namespace lumensnap::host
