#include "host/png/isal_decoder.h"

#include "host/png/png_identification.h"
#include "host/png/png_stream_decoder.h"
#include "host/png/png_validation.h"

namespace lumensnap::host {

PNGDecoding decodeWithIsal(std::span<const unsigned char> bytes, const ByteArrival& arrival) {
    const std::optional<PngLayout> layout = identifyPNG(bytes, arrival);
    if (!layout) return {PNGVerdict::invalid};
    const PngHeader& header = layout->header;
    if (!pixelSizeAllowed(header.width, header.height)) return {PNGVerdict::invalid};
    // Kept for the process so that its memory is touched once, not once per image.
    static PngStreamDecoder decoder;
    if (!decoder.decodes(bytes, *layout, arrival)) return {PNGVerdict::undecodable};
    return {PNGVerdict::decoded, header.width, header.height};
}

}  // namespace lumensnap::host
