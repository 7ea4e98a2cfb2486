// The floor of a batch: what no host can avoid. Reads framed messages on
// standard input, parses each with simdjson, decodes every chunk's base64 into
// the image's buffer and, at "endImage", inflates the IDAT data with ISA-L.
// Nothing is checked beyond what those steps need, nothing written, no reply.
#include <isa-l/igzip_lib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <simdjson.h>

#include "host/transfer/base64.h"

namespace {

constexpr std::size_t maxBody = 262'144;

bool readAll(int fd, char* out, std::size_t count) {
    while (count > 0) {
        const ssize_t got = ::read(fd, out, count);
        if (got <= 0) return false;
        out += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

std::uint32_t bigEndian(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Inflates the concatenated IDAT data into a small window that is thrown away.
std::uint64_t inflateImageData(const std::vector<unsigned char>& png, inflate_state& state,
                               unsigned char* window, std::size_t windowSize) {
    isal_inflate_init(&state);
    state.crc_flag = ISAL_ZLIB;
    std::uint64_t produced = 0;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = bigEndian(&png[at]);
        if (bigEndian(&png[at + 4]) == 0x49444154) {  // IDAT
            state.next_in = const_cast<unsigned char*>(&png[at + 8]);
            state.avail_in = length;
            do {
                state.next_out = window;
                state.avail_out = static_cast<std::uint32_t>(windowSize);
                if (isal_inflate(&state) != ISAL_DECOMP_OK) return produced;
                produced += windowSize - state.avail_out;
            } while (state.avail_out == 0 && state.block_state != ISAL_BLOCK_FINISH);
        }
        at += 12 + std::size_t(length);
    }
    return produced;
}

}  // namespace

int main() {
    std::unique_ptr<char[]> body(new char[maxBody + simdjson::SIMDJSON_PADDING]);
    simdjson::dom::parser parser;
    std::vector<unsigned char> image;
    auto state = std::make_unique<inflate_state>();
    constexpr std::size_t windowSize = 64 * 1024;
    auto window = std::make_unique<unsigned char[]>(windowSize);
    std::uint64_t inflated = 0;
    int images = 0;

    unsigned char prefix[4];
    while (readAll(0, reinterpret_cast<char*>(prefix), 4)) {
        const std::uint32_t length =
            prefix[0] | prefix[1] << 8 | prefix[2] << 16 | std::uint32_t(prefix[3]) << 24;
        if (length > maxBody || !readAll(0, body.get(), length)) return 1;
        simdjson::dom::element message;
        if (parser.parse(body.get(), length, false).get(message)) return 1;
        std::string_view op;
        if (message["op"].get(op)) return 1;
        if (op == "image") {
            std::int64_t bytes = 0;
            if (message["bytes"].get(bytes)) return 1;
            image.clear();
            image.reserve(static_cast<std::size_t>(bytes));
        } else if (op == "chunk") {
            std::string_view data;
            if (message["data"].get(data)) return 1;
            const auto size = lumensnap::host::base64DecodedSize(data);
            if (!size) return 1;
            const std::size_t at = image.size();
            image.resize(at + *size);
            if (!lumensnap::host::decodeBase64(data, image.data() + at)) return 1;
        } else if (op == "endImage") {
            inflated += inflateImageData(image, *state, window.get(), windowSize);
            ++images;
        }
    }
    std::fprintf(stderr, "floor: %d images, %llu bytes inflated\n", images,
                 static_cast<unsigned long long>(inflated));
    return 0;
}
