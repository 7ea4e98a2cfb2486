// The floor of a batch, and the single-threaded limit above it.
//
// floor: what no host can avoid. Reads framed messages on standard input,
// parses each with simdjson's on-demand parser, decodes every chunk's base64
// into the image's buffer (never zeroed) and, at "endImage", inflates the IDAT
// data with ISA-L as raw deflate: no Adler-32, nothing checked beyond what
// those steps need, nothing written, no reply.
//
// --limit FOLDER: the floor plus what any host that proves and stores the
// images must pay: the zlib Adler-32 check, every chunk's CRC, and each image
// written to a private file in FOLDER.
#include <fcntl.h>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include <simdjson.h>

#include "host/common/limits.h"
#include "host/common/system_calls.h"
#include "host/storage/image_names.h"
#include "host/transfer/base64.h"

namespace {

// The host's own bounds on a message body and an image.
constexpr auto maxBody = static_cast<std::size_t>(lumensnap::host::maxMessage);
constexpr auto maxImage = static_cast<std::size_t>(lumensnap::host::maxImage);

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

struct Inflation {
    std::uint64_t produced = 0;
    bool crcsMatch = true;
};

// Inflates the concatenated IDAT data into a small window that is thrown away.
// Raw deflate skips the two bytes of the zlib header and never computes the
// Adler-32; the limit keeps zlib mode, which does, and checks every CRC.
Inflation inflateImageData(const unsigned char* png, std::size_t size, bool limit,
                           inflate_state& state, unsigned char* window, std::size_t windowSize) {
    Inflation result;
    isal_inflate_init(&state);
    state.crc_flag = limit ? ISAL_ZLIB : ISAL_DEFLATE;
    bool headerSkipped = limit;
    for (std::size_t at = 8; at + 12 <= size;) {
        const std::uint32_t length = bigEndian(&png[at]);
        if (at + 12 + std::size_t(length) > size) break;
        if (limit &&
            crc32_gzip_refl(0, &png[at + 4], length + 4) != bigEndian(&png[at + 8 + length]))
            result.crcsMatch = false;
        if (bigEndian(&png[at + 4]) == 0x49444154) {  // IDAT
            std::size_t skip = headerSkipped ? 0 : 2;
            headerSkipped = true;
            state.next_in = const_cast<unsigned char*>(&png[at + 8 + skip]);
            state.avail_in = length - static_cast<std::uint32_t>(skip);
            do {
                state.next_out = window;
                state.avail_out = static_cast<std::uint32_t>(windowSize);
                if (isal_inflate(&state) != ISAL_DECOMP_OK) return result;
                result.produced += windowSize - state.avail_out;
            } while (state.avail_out == 0 && state.block_state != ISAL_BLOCK_FINISH);
        }
        at += 12 + std::size_t(length);
    }
    return result;
}

bool writeFile(const std::string& path, const unsigned char* bytes, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = lumensnap::host::writeAll(fd, {bytes, size});
    return ::close(fd) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    const bool limit = argc == 3 && std::strcmp(argv[1], "--limit") == 0;
    const std::string folder = limit ? argv[2] : "";
    std::unique_ptr<char[]> body(new char[maxBody + simdjson::SIMDJSON_PADDING]);
    simdjson::ondemand::parser parser;
    std::unique_ptr<unsigned char[]> image(new unsigned char[maxImage]);
    std::size_t imageSize = 0;
    auto state = std::make_unique<inflate_state>();
    constexpr std::size_t windowSize = 64 * 1024;
    auto window = std::make_unique<unsigned char[]>(windowSize);
    std::uint64_t inflated = 0;
    int images = 0;
    std::string batchID;
    lumensnap::host::LocalTime began;

    unsigned char prefix[4];
    while (readAll(0, reinterpret_cast<char*>(prefix), 4)) {
        const std::uint32_t length =
            prefix[0] | prefix[1] << 8 | prefix[2] << 16 | std::uint32_t(prefix[3]) << 24;
        if (length > maxBody || !readAll(0, body.get(), length)) return 1;
        simdjson::ondemand::document message;
        if (parser.iterate(body.get(), length, length + simdjson::SIMDJSON_PADDING).get(message))
            return 1;
        std::string_view op;
        if (message["op"].get_string().get(op)) return 1;
        if (op == "begin" && limit) {
            std::string_view batch;
            if (message["batch"].get_string().get(batch)) return 1;
            batchID = batch;
            began = lumensnap::host::localTimeAt(std::time(nullptr));
        } else if (op == "image") {
            imageSize = 0;
        } else if (op == "chunk") {
            std::string_view data;
            if (message["data"].get_string().get(data)) return 1;
            const auto size = lumensnap::host::base64DecodedSize(data);
            if (!size || imageSize + *size > maxImage) return 1;
            if (!lumensnap::host::decodeBase64(data, image.get() + imageSize)) return 1;
            imageSize += *size;
        } else if (op == "endImage") {
            const Inflation result =
                inflateImageData(image.get(), imageSize, limit, *state, window.get(), windowSize);
            if (!result.crcsMatch) return 1;
            inflated += result.produced;
            ++images;
            if (limit) {
                const auto name = lumensnap::host::imageFileName(began, batchID, images);
                if (!writeFile(folder + "/" + name, image.get(), imageSize)) return 1;
            }
        }
    }
    std::fprintf(stderr, "%s: %d images, %llu bytes inflated\n", limit ? "limit" : "floor", images,
                 static_cast<unsigned long long>(inflated));
    return 0;
}
