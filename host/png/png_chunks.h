#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "host/png/byte_arrival.h"

namespace lumensnap::host {

using PngBytes = std::span<const unsigned char>;

// A chunk type as its four ASCII letters read big-endian.
constexpr std::uint32_t chunkType(const char (&name)[5]) {
    return std::uint32_t(static_cast<unsigned char>(name[0])) << 24 |
           std::uint32_t(static_cast<unsigned char>(name[1])) << 16 |
           std::uint32_t(static_cast<unsigned char>(name[2])) << 8 |
           std::uint32_t(static_cast<unsigned char>(name[3]));
}

inline constexpr std::uint32_t ihdrChunk = chunkType("IHDR");
inline constexpr std::uint32_t plteChunk = chunkType("PLTE");
inline constexpr std::uint32_t idatChunk = chunkType("IDAT");
inline constexpr std::uint32_t iendChunk = chunkType("IEND");
// The animation control chunk: its presence announces more than one image.
inline constexpr std::uint32_t actlChunk = chunkType("acTL");

// A critical chunk (upper-case first letter) must be understood to show the image.
constexpr bool isCritical(std::uint32_t type) {
    return (type & 0x20000000u) == 0;
}

// One chunk as it lies in the bytes.
struct PngChunk {
    std::uint32_t type = 0;
    PngBytes data;
    std::size_t end = 0;  // offset just past the chunk's CRC
};

// The eight bytes every PNG starts with.
bool hasPngSignature(PngBytes bytes);

// The type of the chunk that starts at offset, once a length below 2^31 and a
// type of four ASCII letters are there; its data may not have arrived yet.
std::optional<std::uint32_t> chunkTypeAt(PngBytes bytes, std::size_t offset);

// The chunk that starts at offset, when it is whole: a length below 2^31 that
// fits the bytes, and a type of four ASCII letters. Its CRC is not read.
std::optional<PngChunk> readChunkFrame(PngBytes bytes, std::size_t offset);

// The chunk's CRC matches its type and data.
bool crcMatches(const PngChunk& chunk);

// The chunk that starts at offset, when it is whole and its CRC matches.
std::optional<PngChunk> readChunk(PngBytes bytes, std::size_t offset);

// Waits until the chunk that starts at offset is there: its whole frame when
// its length fits the bytes, else the length and type that refuse it. False
// when the check has been called off.
bool awaitChunk(PngBytes bytes, std::size_t offset, const ByteArrival& arrival);

}  // namespace lumensnap::host
