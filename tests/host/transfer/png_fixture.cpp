#include "tests/host/transfer/png_fixture.h"

#include <openssl/evp.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace lumensnap::testing {

namespace {

void appendBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((value >> shift) & 0xff));
}

std::uint32_t readBigEndian(const std::string& in, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(in.at(at + i));
    return value;
}

int channelsOf(int colourType) {
    switch (colourType) {
        case 2:
            return 3;
        case 4:
            return 2;
        case 6:
            return 4;
        default:
            return 1;
    }
}

std::size_t rowBytes(const PngImage& image, std::uint32_t columns) {
    const std::size_t bits =
        std::size_t(columns) * std::size_t(channelsOf(image.colourType)) * image.bitDepth;
    return (bits + 7) / 8;
}

// A grey ramp for palette images, so that every index used has an entry.
std::string paletteData() {
    std::string entries;
    for (int i = 0; i < 256; ++i) entries.append(3, char(i));
    return entries;
}

}  // namespace

std::string pngChunk(std::string_view type, std::string_view data) {
    std::string chunk;
    appendBigEndian(chunk, static_cast<std::uint32_t>(data.size()));
    chunk.append(type);
    chunk.append(data);
    const auto crc = ::crc32(::crc32(0, nullptr, 0),
                             reinterpret_cast<const Bytef*>(chunk.data() + 4), chunk.size() - 4);
    appendBigEndian(chunk, static_cast<std::uint32_t>(crc));
    return chunk;
}

std::string pngSignature() {
    return std::string("\x89PNG\r\n\x1a\n", 8);
}

std::string headerChunk(const PngImage& image) {
    std::string data;
    appendBigEndian(data, image.width);
    appendBigEndian(data, image.height);
    data.push_back(char(image.bitDepth));
    data.push_back(char(image.colourType));
    data.push_back(0);  // compression
    data.push_back(0);  // filter method
    data.push_back(image.interlaced ? 1 : 0);
    return pngChunk("IHDR", data);
}

std::string scanlines(const PngImage& image, bool flat) {
    std::string raw;
    const int passes = image.interlaced ? 7 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const std::uint32_t columns =
            image.interlaced ? PNG_PASS_COLS(image.width, pass) : image.width;
        const std::uint32_t rows =
            image.interlaced ? PNG_PASS_ROWS(image.height, pass) : image.height;
        if (columns == 0 || rows == 0) continue;
        const std::size_t bytes = rowBytes(image, columns);
        for (std::uint32_t y = 0; y < rows; ++y) {
            raw.push_back(0);
            for (std::size_t x = 0; x < bytes; ++x)
                raw.push_back(flat ? 0 : char((x * 7 + y * 13 + pass * 31) & 0xff));
        }
    }
    return raw;
}

std::string zlibStream(std::string_view raw, int level) {
    uLongf size = ::compressBound(raw.size());
    std::string out(size, '\0');
    if (::compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                    reinterpret_cast<const Bytef*>(raw.data()), raw.size(), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

std::string storedZlibStream(std::string_view raw) {
    std::string out("\x78\x01", 2);
    std::size_t at = 0;
    do {
        const std::size_t length = std::min<std::size_t>(raw.size() - at, 65'535);
        const bool last = at + length == raw.size();
        out.push_back(last ? 1 : 0);
        out.push_back(char(length & 0xff));
        out.push_back(char(length >> 8));
        out.push_back(char(~length & 0xff));
        out.push_back(char((~length >> 8) & 0xff));
        out.append(raw.substr(at, length));
        at += length;
    } while (at < raw.size());
    appendBigEndian(out, static_cast<std::uint32_t>(
                             ::adler32(::adler32(0, nullptr, 0),
                                       reinterpret_cast<const Bytef*>(raw.data()), raw.size())));
    return out;
}

std::string encodePNG(const PngImage& image, int level, bool flat) {
    std::string png = pngSignature() + headerChunk(image);
    if (image.colourType == 3) png += pngChunk("PLTE", paletteData());
    png += pngChunk("IDAT", zlibStream(scanlines(image, flat), level));
    png += pngChunk("IEND", "");
    return png;
}

std::string pngOfSize(std::size_t bytes, PngImage* made) {
    // Fixed parts: signature 8, IHDR 25, IDAT framing 12, IEND 12, zlib header and
    // Adler-32 6; each stored block adds 5; the filler chunk at least 12.
    const bool large = bytes >= 200'000;
    PngImage image{large ? 1024u : 1u, 1, 8, large ? 2 : 0, false};
    const std::size_t row = 1 + rowBytes(image, image.width);
    auto sizeFor = [&](std::size_t rows) {
        const std::size_t raw = rows * row;
        return 63 + raw + 5 * std::max<std::size_t>(1, (raw + 65'534) / 65'535);
    };
    if (bytes < sizeFor(1) + 12) throw std::invalid_argument("PNG size too small");
    std::uint32_t rows = 1;
    while (rows < 16'384 && sizeFor(rows + 1) + 12 <= bytes) ++rows;
    image.height = rows;

    std::string png = pngSignature() + headerChunk(image);
    png += pngChunk("IDAT", storedZlibStream(scanlines(image)));
    const std::size_t filler = bytes - png.size() - 12 - 12;
    png += pngChunk("fiLl", std::string(filler, 'f'));
    png += pngChunk("IEND", "");
    if (png.size() != bytes) throw std::logic_error("pngOfSize missed its size");
    if (made) *made = image;
    return png;
}

std::size_t chunkOffset(const std::string& png, std::string_view type) {
    for (std::size_t at = 8; at + 12 <= png.size(); at += 12 + readBigEndian(png, at))
        if (png.compare(at + 4, 4, type) == 0) return at;
    return std::string::npos;
}

std::uint32_t chunkLength(const std::string& png, std::size_t offset) {
    return readBigEndian(png, offset);
}

void fixChunkCRC(std::string& png, std::size_t offset) {
    const std::uint32_t length = chunkLength(png, offset);
    const auto crc = ::crc32(::crc32(0, nullptr, 0),
                             reinterpret_cast<const Bytef*>(png.data() + offset + 4), 4 + length);
    std::string encoded;
    appendBigEndian(encoded, static_cast<std::uint32_t>(crc));
    png.replace(offset + 8 + length, 4, encoded);
}

void replaceChunkData(std::string& png, std::size_t offset, std::string_view data) {
    const std::uint32_t length = chunkLength(png, offset);
    const std::string type = png.substr(offset + 4, 4);
    png.replace(offset, 12 + length, pngChunk(type, data));
}

std::string base64(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = ::EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                         reinterpret_cast<const unsigned char*>(bytes.data()),
                                         static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

}  // namespace lumensnap::testing
