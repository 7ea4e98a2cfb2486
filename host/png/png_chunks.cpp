#include "host/png/png_chunks.h"

#include <isa-l/crc.h>

#include <algorithm>
#include <array>

namespace lumensnap::host {

namespace {

constexpr std::array<unsigned char, 8> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::uint32_t bigEndian(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

bool isLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool hasPngSignature(PngBytes bytes) {
    return bytes.size() >= signature.size() &&
           std::equal(signature.begin(), signature.end(), bytes.begin());
}

std::optional<std::uint32_t> chunkTypeAt(PngBytes bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 8) return std::nullopt;
    const unsigned char* start = bytes.data() + offset;
    if (bigEndian(start) > 0x7fffffffu || !std::all_of(start + 4, start + 8, isLetter))
        return std::nullopt;
    return bigEndian(start + 4);
}

std::optional<PngChunk> readChunkFrame(PngBytes bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 12) return std::nullopt;
    if (!chunkTypeAt(bytes, offset)) return std::nullopt;
    const unsigned char* start = bytes.data() + offset;
    const std::uint32_t length = bigEndian(start);
    if (bytes.size() - offset - 12 < length) return std::nullopt;
    return PngChunk{bigEndian(start + 4), PngBytes(start + 8, length), offset + 12 + length};
}

bool crcMatches(const PngChunk& chunk) {
    // The PNG CRC is the gzip CRC-32 over the type and the data, which lie just
    // after the length and are followed by the CRC.
    const unsigned char* type = chunk.data.data() - 4;
    return crc32_gzip_refl(0, type, chunk.data.size() + 4) ==
           bigEndian(chunk.data.data() + chunk.data.size());
}

std::optional<PngChunk> readChunk(PngBytes bytes, std::size_t offset) {
    std::optional<PngChunk> chunk = readChunkFrame(bytes, offset);
    if (chunk && !crcMatches(*chunk)) return std::nullopt;
    return chunk;
}

bool awaitChunk(PngBytes bytes, std::size_t offset, const ByteArrival& arrival) {
    if (offset >= bytes.size()) return true;
    if (!arrival.awaitThrough(offset + std::min<std::size_t>(bytes.size() - offset, 8)))
        return false;
    if (!chunkTypeAt(bytes, offset)) return true;
    const std::uint64_t end = offset + std::uint64_t{12} + bigEndian(bytes.data() + offset);
    return end > bytes.size() || arrival.awaitThrough(end);
}

}  // namespace lumensnap::host
