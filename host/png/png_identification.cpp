#include "host/png/png_identification.h"

#include <algorithm>

namespace lumensnap::host {

namespace {

// A palette holds 1 to 256 entries of three bytes.
bool validPalette(PngBytes data) {
    return !data.empty() && data.size() % 3 == 0 && data.size() <= 3 * 256;
}

}  // namespace

std::optional<PngLayout> identifyPNG(PngBytes bytes, const ByteArrival& arrival) {
    if (!arrival.awaitThrough(std::min<std::size_t>(bytes.size(), 8)) || !hasPngSignature(bytes))
        return std::nullopt;
    if (!awaitChunk(bytes, 8, arrival)) return std::nullopt;
    std::optional<PngChunk> chunk = readChunk(bytes, 8);
    if (!chunk || chunk->type != ihdrChunk) return std::nullopt;
    const std::optional<PngHeader> header = parseHeader(chunk->data);
    if (!header) return std::nullopt;

    bool palette = false;
    for (std::size_t offset = chunk->end;; offset = chunk->end) {
        if (!awaitChunk(bytes, offset, arrival)) return std::nullopt;
        // Identification ends where the first IDAT chunk begins: its length,
        // data and CRC are the image data's, and belong to decoding.
        if (chunkTypeAt(bytes, offset) == idatChunk) {
            if (header->needsPalette() && !palette) return std::nullopt;
            return PngLayout{*header, offset};
        }
        chunk = readChunk(bytes, offset);
        if (!chunk) return std::nullopt;
        switch (chunk->type) {
            case plteChunk:
                if (palette || !header->allowsPalette() || !validPalette(chunk->data))
                    return std::nullopt;
                palette = true;
                break;
            case actlChunk:
                return std::nullopt;
            default:
                // IHDR again, IEND before any image data, or a critical chunk we cannot read.
                if (isCritical(chunk->type)) return std::nullopt;
        }
    }
}

}  // namespace lumensnap::host
