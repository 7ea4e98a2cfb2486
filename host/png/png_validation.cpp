#include "host/png/png_validation.h"

#include <algorithm>
#include <array>

#include "host/common/bridge_error.h"
#include "host/common/limits.h"
#include "host/png/png_decoder.h"

namespace lumensnap::host {

namespace {

constexpr std::array<unsigned char, 8> pngSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

}  // namespace

bool pixelSizeAllowed(std::uint32_t width, std::uint32_t height) noexcept {
    return width >= 1 && height >= 1 && width <= maxPixelSide && height <= maxPixelSide &&
           width <= maxPixelArea / height;
}

std::pair<std::int64_t, std::int64_t> inspectPNG(std::span<const unsigned char> bytes,
                                                 const ByteArrival& arrival) {
    constexpr const char* invalid = "PNG signature, dimensions or size is invalid.";
    const auto size = static_cast<std::int64_t>(bytes.size());
    if (size < smallestPNG || size > maxImage) fail(invalid);
    if (!arrival.awaitThrough(pngSignature.size())) fail(invalid);
    if (!std::equal(pngSignature.begin(), pngSignature.end(), bytes.begin())) fail(invalid);

    const PNGDecoding decoding = decodePNG(bytes, arrival);
    switch (decoding.verdict) {
        case PNGVerdict::decoded:
            return {decoding.width, decoding.height};
        case PNGVerdict::invalid:
            fail(invalid);
        case PNGVerdict::undecodable:
            break;
    }
    fail("PNG pixel decoding failed.");
}

}  // namespace lumensnap::host
