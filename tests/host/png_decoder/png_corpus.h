#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumensnap::testing {

using Bytes = std::vector<unsigned char>;

// One PNG to write with libpng.
struct PngRecipe {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    int colourType = 6;
    int bitDepth = 8;
    bool interlaced = false;
    int level = 6;              // zlib level
    std::size_t idatPiece = 0;  // IDAT data per chunk; 0 keeps libpng's 8 KiB
    int paletteEntries = 0;     // colour type 3: 0 means 2^bitDepth
    bool transparency = false;  // adds tRNS
    bool text = false;          // adds a tEXt chunk before the image data
    std::uint32_t seed = 1;     // picture content
    bool flat = false;          // one colour instead of a noisy picture

    std::string name() const;
};

// The PNG libpng writes for recipe, with every filter type in play.
Bytes writePNG(const PngRecipe& recipe);

// A PNG taken apart into its chunks (the signature is implied).
struct RawChunk {
    std::string type;
    Bytes data;
};
std::vector<RawChunk> splitChunks(const Bytes& png);
// The signature, then each chunk with its length and a correct CRC.
Bytes joinChunks(const std::vector<RawChunk>& chunks);
// A chunk with its length, type, data and CRC, as bytes.
Bytes chunkBytes(const RawChunk& chunk);

// The IDAT data of a PNG, concatenated: one zlib stream.
Bytes imageData(const std::vector<RawChunk>& chunks);
// The chunks with every IDAT replaced by data cut into pieces of piece bytes
// (one empty IDAT when data is empty), where the first IDAT stood.
std::vector<RawChunk> withImageData(const std::vector<RawChunk>& chunks, const Bytes& data,
                                    std::size_t piece);

// The zlib stream of raw bytes, with a given window (9 to 15) and level.
Bytes deflateZlib(const Bytes& raw, int level, int windowBits = 15);
// The decompressed content of a zlib stream; empty when zlib refuses it.
Bytes inflateZlib(const Bytes& stream);

}  // namespace lumensnap::testing
