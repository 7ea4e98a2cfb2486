#include "host/png/png_decoder.h"

#include "host/png/isal_decoder.h"

namespace lumensnap::host {

PNGDecoding decodePNG(std::span<const unsigned char> bytes, const ByteArrival& arrival) {
    return decodeWithIsal(bytes, arrival);
}

}  // namespace lumensnap::host
