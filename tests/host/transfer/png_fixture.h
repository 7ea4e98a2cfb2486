#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumensnap::testing {

// The IHDR fields of a PNG that the tests build chunk by chunk.
struct PngImage {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    int bitDepth = 8;
    int colourType = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    bool interlaced = false;
};

// One chunk: big-endian length, type, data, CRC over type and data.
std::string pngChunk(std::string_view type, std::string_view data);
std::string pngSignature();
std::string headerChunk(const PngImage& image);  // IHDR
// The image data before compression: every row of every pass, each with filter
// type 0 ("None") and a varied pattern of sample bytes, or zeros when flat.
std::string scanlines(const PngImage& image, bool flat = false);
// A zlib stream made by zlib at this level.
std::string zlibStream(std::string_view raw, int level = 6);
// A zlib stream of stored blocks: exactly 6 + raw.size() + 5 * blocks bytes.
std::string storedZlibStream(std::string_view raw);

// Signature, IHDR, PLTE (for palette images), one IDAT and IEND.
std::string encodePNG(const PngImage& image, int level = 6, bool flat = false);
// A decodable PNG of exactly this many bytes (at least 82): stored image data,
// then a private ancillary chunk that fills up what is left.
// When image is given, it receives the header of the PNG made.
std::string pngOfSize(std::size_t bytes, PngImage* image = nullptr);

// Offset of the first chunk of this type (at its length field); npos when absent.
std::size_t chunkOffset(const std::string& png, std::string_view type);
// Data length of the chunk at offset.
std::uint32_t chunkLength(const std::string& png, std::size_t offset);
// Recomputes the CRC of the chunk at offset after its data was changed.
void fixChunkCRC(std::string& png, std::size_t offset);
// Replaces the data of the chunk at offset, with length and CRC to match.
void replaceChunkData(std::string& png, std::size_t offset, std::string_view data);

// Standard padded base64 without line breaks.
std::string base64(std::string_view bytes);

}  // namespace lumensnap::testing
