// inspectPNG answers every input with a pixel size inside the limits or with one of its two
// refusals; any other way out is a finding.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "host/common/bridge_error.h"
#include "host/png/png_validation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumensnap::host;
    try {
        const auto [width, height] = inspectPNG(std::span<const unsigned char>(data, size));
        if (!pixelSizeAllowed(static_cast<std::uint32_t>(width),
                              static_cast<std::uint32_t>(height)) ||
            width > maxPixelSide || height > maxPixelSide)
            std::abort();
    } catch (const BridgeError& refusal) {
        if (refusal.message != "PNG signature, dimensions or size is invalid." &&
            refusal.message != "PNG pixel decoding failed.")
            std::abort();
    }
    return 0;
}
