#include "png_corpus.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <stdexcept>

namespace lumensnap::testing {

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void refuse(png_structp, png_const_charp message) {
    throw std::runtime_error(message);
}

void ignoreWarning(png_structp, png_const_charp) {}

void putBigEndian(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back((value >> shift) & 0xff);
}

std::uint32_t bigEndian(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

// A noisy picture with smooth parts, so that every filter type gets chosen.
void fillRow(Bytes& row, std::uint32_t y, const PngRecipe& recipe, std::mt19937& noise) {
    for (std::size_t x = 0; x < row.size(); ++x) {
        if (recipe.flat) {
            row[x] = 0x5a;
        } else if ((y / 8 + x / 64) % 3 == 0) {
            row[x] = static_cast<unsigned char>(noise());
        } else {
            row[x] = static_cast<unsigned char>(x * 3 + y * 5 + (noise() & 3));
        }
    }
}

}  // namespace

std::string PngRecipe::name() const {
    return std::to_string(width) + "x" + std::to_string(height) + " type " +
           std::to_string(colourType) + " depth " + std::to_string(bitDepth) +
           (interlaced ? " interlaced" : "") + " level " + std::to_string(level) + " piece " +
           std::to_string(idatPiece) + (transparency ? " tRNS" : "") + (text ? " tEXt" : "") +
           (flat ? " flat" : "");
}

Bytes writePNG(const PngRecipe& recipe) {
    Bytes out;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, refuse, ignoreWarning);
    png_infop info = png_create_info_struct(png);
    try {
        png_set_write_fn(png, &out, appendBytes, nullptr);
        png_set_IHDR(png, info, recipe.width, recipe.height, recipe.bitDepth, recipe.colourType,
                     recipe.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_color palette[256];
        int entries = 0;
        if (recipe.colourType == PNG_COLOR_TYPE_PALETTE) {
            entries = recipe.paletteEntries ? recipe.paletteEntries : 1 << recipe.bitDepth;
            for (int i = 0; i < 256; ++i)
                palette[i] = {png_byte(i), png_byte(255 - i), png_byte(i * 7)};
            png_set_PLTE(png, info, palette, entries);
        }
        if (recipe.transparency) {
            png_byte alpha[256];
            for (int i = 0; i < 256; ++i) alpha[i] = png_byte(255 - i);
            png_color_16 key{0, 1, 2, 3, 4};
            if (recipe.colourType == PNG_COLOR_TYPE_PALETTE)
                png_set_tRNS(png, info, alpha, std::min(entries, 256), nullptr);
            else
                png_set_tRNS(png, info, nullptr, 0, &key);
        }
        if (recipe.text) {
            png_text text{};
            text.compression = PNG_TEXT_COMPRESSION_NONE;
            text.key = const_cast<char*>("Comment");
            text.text = const_cast<char*>("screenshot");
            png_set_text(png, info, &text, 1);
        }
        png_set_compression_level(png, recipe.level);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
        png_write_info(png, info);
        const int passes = png_set_interlace_handling(png);
        Bytes row(png_get_rowbytes(png, info));
        std::mt19937 noise(recipe.seed);
        for (int pass = 0; pass < passes; ++pass)
            for (std::uint32_t y = 0; y < recipe.height; ++y) {
                fillRow(row, y, recipe, noise);
                // Keep palette indices within the palette.
                if (recipe.colourType == PNG_COLOR_TYPE_PALETTE && recipe.bitDepth == 8)
                    for (auto& b : row) b = static_cast<unsigned char>(b % entries);
                else if (recipe.colourType == PNG_COLOR_TYPE_PALETTE &&
                         entries < 1 << recipe.bitDepth)
                    std::fill(row.begin(), row.end(), 0);
                png_write_row(png, row.data());
            }
        png_write_end(png, info);
    } catch (...) {
        png_destroy_write_struct(&png, &info);
        throw;
    }
    png_destroy_write_struct(&png, &info);
    if (recipe.idatPiece == 0) return out;
    const auto chunks = splitChunks(out);
    return joinChunks(withImageData(chunks, imageData(chunks), recipe.idatPiece));
}

std::vector<RawChunk> splitChunks(const Bytes& png) {
    std::vector<RawChunk> chunks;
    std::size_t offset = 8;
    while (offset + 12 <= png.size()) {
        const std::uint32_t length = bigEndian(&png[offset]);
        if (length > png.size() - offset - 12) break;
        RawChunk chunk;
        chunk.type.assign(reinterpret_cast<const char*>(&png[offset + 4]), 4);
        chunk.data.assign(png.begin() + offset + 8, png.begin() + offset + 8 + length);
        chunks.push_back(std::move(chunk));
        offset += 12 + length;
    }
    return chunks;
}

Bytes chunkBytes(const RawChunk& chunk) {
    Bytes out;
    putBigEndian(out, static_cast<std::uint32_t>(chunk.data.size()));
    out.insert(out.end(), chunk.type.begin(), chunk.type.end());
    out.insert(out.end(), chunk.data.begin(), chunk.data.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.type.data()), 4);
    // zlib answers its initial value for a null buffer, so an empty chunk must skip this.
    if (!chunk.data.empty())
        crc = crc32(crc, chunk.data.data(), static_cast<uInt>(chunk.data.size()));
    putBigEndian(out, static_cast<std::uint32_t>(crc));
    return out;
}

Bytes joinChunks(const std::vector<RawChunk>& chunks) {
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (const auto& chunk : chunks) {
        const Bytes bytes = chunkBytes(chunk);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

Bytes imageData(const std::vector<RawChunk>& chunks) {
    Bytes data;
    for (const auto& chunk : chunks)
        if (chunk.type == "IDAT") data.insert(data.end(), chunk.data.begin(), chunk.data.end());
    return data;
}

std::vector<RawChunk> withImageData(const std::vector<RawChunk>& chunks, const Bytes& data,
                                    std::size_t piece) {
    std::vector<RawChunk> out;
    bool placed = false;
    for (const auto& chunk : chunks) {
        if (chunk.type != "IDAT") {
            out.push_back(chunk);
            continue;
        }
        if (placed) continue;
        placed = true;
        std::size_t offset = 0;
        do {
            const std::size_t length = std::min(piece, data.size() - offset);
            out.push_back({"IDAT", Bytes(data.begin() + offset, data.begin() + offset + length)});
            offset += length;
        } while (offset < data.size());
    }
    return out;
}

Bytes deflateZlib(const Bytes& raw, int level, int windowBits) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    Bytes out(deflateBound(&stream, raw.size()) + 16);
    stream.next_in = const_cast<Bytef*>(raw.data());
    stream.avail_in = static_cast<uInt>(raw.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    return out;
}

Bytes inflateZlib(const Bytes& data) {
    z_stream stream{};
    inflateInit(&stream);
    Bytes out;
    Bytes buffer(65536);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    int result;
    do {
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        result = inflate(&stream, Z_NO_FLUSH);
        out.insert(out.end(), buffer.data(), stream.next_out);
    } while (result == Z_OK);
    inflateEnd(&stream);
    if (result != Z_STREAM_END) return {};
    return out;
}

}  // namespace lumensnap::testing
