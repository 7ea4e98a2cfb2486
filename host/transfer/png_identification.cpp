#include "host/transfer/png_identification.h"

#include <optional>

#include "host/channel/bridge_error.h"

namespace lumensnap::host {

namespace {

constexpr const char* invalid = "PNG signature, dimensions or size is invalid.";

// A palette holds 1 to 256 entries of three bytes.
bool validPalette(PngBytes data) {
    return !data.empty() && data.size() % 3 == 0 && data.size() <= 3 * 256;
}

}  // namespace

PngLayout identifyPNG(PngBytes bytes) {
    if (!hasPngSignature(bytes)) fail(invalid);
    std::optional<PngChunk> chunk = readChunk(bytes, 8);
    if (!chunk || chunk->type != ihdrChunk) fail(invalid);
    const std::optional<PngHeader> header = parseHeader(chunk->data);
    if (!header) fail(invalid);

    bool palette = false;
    for (std::size_t offset = chunk->end;; offset = chunk->end) {
        chunk = readChunk(bytes, offset);
        if (!chunk) fail(invalid);
        switch (chunk->type) {
            case idatChunk:
                if (header->needsPalette() && !palette) fail(invalid);
                return PngLayout{*header, offset};
            case plteChunk:
                if (palette || !header->allowsPalette() || !validPalette(chunk->data))
                    fail(invalid);
                palette = true;
                break;
            case actlChunk:
                fail(invalid);
            default:
                // IHDR again, IEND before any image data, or a critical chunk we cannot read.
                if (isCritical(chunk->type)) fail(invalid);
        }
    }
}

}  // namespace lumensnap::host
