#include "host/png/png_stream_decoder.h"

#include <isa-l/igzip_lib.h>

#include "host/png/adler32.h"

#include <algorithm>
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
    trailerSeen = 0;
    adler = 1;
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
    if (!finished || !rows.complete() || trailerSeen < trailer.size()) return false;
    const std::uint32_t expected = std::uint32_t(trailer[0]) << 24 |
                                   std::uint32_t(trailer[1]) << 16 |
                                   std::uint32_t(trailer[2]) << 8 | trailer[3];
    if (adler != expected) return false;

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
    inflater->crc_flag = ISAL_DEFLATE;  // the Adler-32 is summed here, faster
    inflater->hist_bits = windowBits;
    return true;
}

// Bytes after the deflate data: the four of the Adler-32, and nothing more.
bool PngStreamDecoder::takeTrailer(PngBytes data) {
    if (data.size() > trailer.size() - trailerSeen) return false;
    std::copy(data.begin(), data.end(), trailer.begin() + trailerSeen);
    trailerSeen += data.size();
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
    const PngBytes input = data.subspan(used);
    if (finished) return takeTrailer(input);
    if (input.empty()) return true;

    inflate_state& state = *inflater;
    state.next_in = const_cast<unsigned char*>(input.data());
    state.avail_in = static_cast<std::uint32_t>(input.size());
    for (;;) {
        state.next_out = window.get();
        state.avail_out = windowSize;
        if (isal_inflate(&state) != ISAL_DECOMP_OK) return false;
        const std::size_t produced = windowSize - state.avail_out;
        if (!rows.take(window.get(), produced)) return false;
        adler = adler32(adler, window.get(), produced);
        if (state.block_state == ISAL_BLOCK_FINISH) {
            finished = true;
            // What follows the deflate data starts in the bits ISA-L read
            // ahead (past the last byte's padding) and goes on at next_in. A
            // version that handed read-ahead bytes back through next_in would
            // leave no bits here; bytes handed back from before this chunk
            // could not be found again, and are refused.
            if (state.read_in_length < 0 || state.read_in_length > 64) return false;
            const unsigned spare = static_cast<unsigned>(state.read_in_length);
            std::array<unsigned char, 8> readAhead{};
            for (unsigned i = 0; i < spare / 8; ++i)
                readAhead[i] = static_cast<unsigned char>(state.read_in >> (spare % 8 + 8 * i));
            if (state.next_in < input.data() || !takeTrailer({readAhead.data(), spare / 8}))
                return false;
            return takeTrailer({state.next_in, state.avail_in});
        }
        // Room left in the window means the input is used up; the rest of the
        // stream comes with the next IDAT chunk.
        if (state.avail_out > 0) return state.avail_in == 0;
    }
}

}  // namespace lumensnap::host
