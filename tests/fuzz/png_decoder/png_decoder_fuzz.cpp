// The ISA-L decoder and libpng side by side on arbitrary bytes. They must give
// the same verdict and dimensions, or differ only in a way the differential
// test lists (tests/host/png_decoder): those are recognised here from the bytes.
//
// The input is one flag byte, then the PNG after its signature. When the flag
// is odd, every chunk's CRC is mended first, so that damage reaches the
// decoders' deeper checks instead of stopping at a CRC.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/png/isal_decoder.h"
#include "host/png/libpng_decoder.h"

namespace {

using Bytes = std::vector<unsigned char>;
using lumensnap::host::PNGDecoding;
using lumensnap::host::PNGVerdict;

std::uint32_t bigEndian(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

struct Chunk {
    std::string type;
    std::size_t start;  // offset of the length field
    std::uint32_t length;
    bool crcGood;
};

// The whole chunks from offset 8 on; rest is where they stop.
std::vector<Chunk> chunksOf(const Bytes& png, std::size_t& rest) {
    std::vector<Chunk> chunks;
    rest = 8;
    while (rest + 12 <= png.size()) {
        const std::uint32_t length = bigEndian(&png[rest]);
        if (length > png.size() - rest - 12) break;
        const uLong crc = crc32(0, &png[rest + 4], length + 4);
        chunks.push_back({std::string(reinterpret_cast<const char*>(&png[rest + 4]), 4), rest,
                          length, crc == bigEndian(&png[rest + 8 + length])});
        rest += 12 + length;
    }
    return chunks;
}

void mendCRCs(Bytes& png) {
    std::size_t rest;
    for (const auto& chunk : chunksOf(png, rest)) {
        const auto crc =
            static_cast<std::uint32_t>(crc32(0, &png[chunk.start + 4], chunk.length + 4));
        for (int i = 0; i < 4; ++i) png[chunk.start + 8 + chunk.length + i] = crc >> (24 - 8 * i);
    }
}

bool isAncillary(const std::string& type) {
    return (type[0] & 0x20) != 0;
}

// A fault ours refuses and libpng passes over: each listed reason, read from the bytes.
bool oursStricterAsListed(const Bytes& png) {
    std::size_t rest;
    const auto chunks = chunksOf(png, rest);
    bool seenIDAT = false;
    const bool grey = png.size() > 25 && (png[25] & 2) == 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const Chunk& c = chunks[i];
        if (c.type == "IDAT") seenIDAT = true;
        if (!c.crcGood && isAncillary(c.type)) return true;  // a damaged ancillary chunk
        if (c.type == "IEND") return c.length != 0 || i + 1 < chunks.size() || rest < png.size();
        if (c.type == "PLTE" && (grey || seenIDAT)) return true;
    }
    return false;
}

// libpng refused what ours decoded: zlib's own rule against incomplete codes.
bool incompleteHuffmanCode(const Bytes& png) {
    std::size_t rest;
    Bytes stream;
    for (const auto& c : chunksOf(png, rest))
        if (c.type == "IDAT")
            stream.insert(stream.end(), png.begin() + c.start + 8,
                          png.begin() + c.start + 8 + c.length);
    z_stream z{};
    inflateInit(&z);
    Bytes out(1 << 16);
    z.next_in = stream.data();
    z.avail_in = static_cast<uInt>(stream.size());
    int result;
    do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        result = inflate(&z, Z_NO_FLUSH);
    } while (result == Z_OK && z.avail_in > 0);
    const std::string message = z.msg ? z.msg : "";
    inflateEnd(&z);
    return message == "invalid literal/lengths set" || message == "invalid distances set" ||
           message == "invalid code lengths set";
}

bool same(const PNGDecoding& a, const PNGDecoding& b) {
    return a.verdict == b.verdict && a.width == b.width && a.height == b.height;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    png.insert(png.end(), data + 1, data + size);
    if (data[0] & 1) mendCRCs(png);
    if (png.size() < 33) return 0;  // inspectPNG refuses these before any decoder

    const PNGDecoding ours = lumensnap::host::decodeWithIsal(png);
    const PNGDecoding theirs = lumensnap::host::decodeWithLibpng(png);
    if (same(ours, theirs)) return 0;
    // Ours refuses at a listed fault; libpng decodes, or refuses later for another one.
    if (ours.verdict != PNGVerdict::decoded && oursStricterAsListed(png)) return 0;
    if (ours.verdict == PNGVerdict::decoded && theirs.verdict == PNGVerdict::undecodable &&
        incompleteHuffmanCode(png))
        return 0;
    std::fprintf(stderr, "decoders differ: ours %d %ux%u, libpng %d %ux%u\n", int(ours.verdict),
                 ours.width, ours.height, int(theirs.verdict), theirs.width, theirs.height);
    std::abort();
}
