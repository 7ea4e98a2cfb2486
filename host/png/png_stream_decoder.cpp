#include "host/png/png_stream_decoder.h"

#include <isa-l/igzip_lib.h>

#include <optional>

namespace lumensnap::host {

PngStreamDecoder::PngStreamDecoder()
    : inflater(std::make_unique<inflate_state>()),
      window(std::make_unique<unsigned char[]>(windowSize)) {}

PngStreamDecoder::~PngStreamDecoder() = default;

bool PngStreamDecoder::decodes(PngBytes bytes, const PngLayout& layout,
                               const ByteArrival& arrival) {
    ScanlineLayout rows(layout.header);
    zlibHeaderSeen = 0;
    finished = false;
    // The chunk at offset once it has arrived, when it is whole and sound.
    const auto arrivedChunk = [&](std::size_t offset) -> std::optional<PngChunk> {
        if (!awaitChunk(bytes, offset, arrival)) return std::nullopt;
        return readChunk(bytes, offset);
    };

    std::optional<PngChunk> chunk = arrivedChunk(layout.imageData);
    while (chunk && chunk->type == idatChunk) {
        if (!takeImageData(chunk->data, rows)) return false;
        chunk = arrivedChunk(chunk->end);
    }
    if (!finished || !rows.complete()) return false;

    // The chunks after the image data, up to the IEND that ends the bytes.
    for (; chunk; chunk = arrivedChunk(chunk->end)) {
        switch (chunk->type) {
            case iendChunk:
                return chunk->data.empty() && chunk->end == bytes.size();
            default:
                // IHDR, PLTE, a second run of IDAT or a critical chunk we cannot read.
                if (isCritical(chunk->type)) return false;
        }
    }
    return false;  // a broken chunk, or the bytes end without IEND
}

// The zlib header (RFC 1950) is read here rather than by ISA-L, which neither
// refuses a window above 32 KiB nor keeps distances within the window the
// header declares: a reader that sets aside only the declared window could not
// decode such a stream, so it is refused.
bool PngStreamDecoder::startStream() {
    const unsigned method = zlibHeader[0] & 0x0f;
    const unsigned windowBits = (zlibHeader[0] >> 4) + 8;
    const bool presetDictionary = (zlibHeader[1] & 0x20) != 0;
    if (method != 8 || windowBits > 15 || presetDictionary) return false;
    if ((zlibHeader[0] * 256u + zlibHeader[1]) % 31 != 0) return false;
    isal_inflate_init(inflater.get());
    inflater->crc_flag = ISAL_ZLIB_NO_HDR_VER;  // ISA-L checks the Adler-32 after the deflate data
    inflater->hist_bits = windowBits;
    return true;
}

bool PngStreamDecoder::takeImageData(PngBytes data, ScanlineLayout& rows) {
    std::size_t used = 0;
    if (zlibHeaderSeen < zlibHeader.size()) {
        while (zlibHeaderSeen < zlibHeader.size() && used < data.size())
            zlibHeader[zlibHeaderSeen++] = data[used++];
        if (zlibHeaderSeen < zlibHeader.size()) return true;
        if (!startStream()) return false;
    }
    if (finished) return used == data.size();  // nothing may follow the zlib stream
    if (used == data.size()) return true;

    inflate_state& state = *inflater;
    state.next_in = const_cast<unsigned char*>(data.data() + used);
    state.avail_in = static_cast<std::uint32_t>(data.size() - used);
    for (;;) {
        state.next_out = window.get();
        state.avail_out = windowSize;
        if (isal_inflate(&state) != ISAL_DECOMP_OK) return false;
        const std::size_t produced = windowSize - state.avail_out;
        if (!rows.take(window.get(), produced)) return false;
        if (state.block_state == ISAL_BLOCK_FINISH) {
            finished = true;
            // Input ISA-L has read ahead into its bit buffer but not used also counts as trailing.
            return state.avail_in == 0 && state.read_in_length / 8 == 0;
        }
        // Room left in the window means the input is used up; the rest of the
        // stream comes with the next IDAT chunk.
        if (state.avail_out > 0) return state.avail_in == 0;
    }
}

}  // namespace lumensnap::host
