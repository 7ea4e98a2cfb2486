#include "png_mutations.h"

#include <algorithm>

namespace lumensnap::testing {

namespace {

using Visit = std::function<void(const Mutant&)>;

void add(const Visit& out, std::string kind, std::string where, Bytes bytes) {
    out(Mutant{std::move(kind), std::move(where), std::move(bytes)});
}

// Rewrites the CRC of the chunk that starts at offset to match its type and data.
void mendCRC(Bytes& png, std::size_t offset) {
    const std::size_t length = (std::size_t(png[offset]) << 24) | (png[offset + 1] << 16) |
                               (png[offset + 2] << 8) | png[offset + 3];
    const Bytes whole =
        chunkBytes({std::string(png.begin() + offset + 4, png.begin() + offset + 8),
                    Bytes(png.begin() + offset + 8, png.begin() + offset + 8 + length)});
    std::copy(whole.end() - 4, whole.end(), png.begin() + offset + 8 + length);
}

std::size_t firstIndexOf(const std::vector<RawChunk>& chunks, const std::string& type) {
    for (std::size_t i = 0; i < chunks.size(); ++i)
        if (chunks[i].type == type) return i;
    return chunks.size();
}

void chunkLevel(const Visit& out, const std::vector<RawChunk>& chunks) {
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const std::string at = "chunk " + std::to_string(i);
        auto removed = chunks;
        removed.erase(removed.begin() + i);
        add(out, "removed " + chunks[i].type, at, joinChunks(removed));

        auto duplicated = chunks;
        duplicated.insert(duplicated.begin() + i, chunks[i]);
        add(out, "duplicated " + chunks[i].type, at, joinChunks(duplicated));

        if (i + 1 < chunks.size() && chunks[i].type != chunks[i + 1].type) {
            auto swapped = chunks;
            std::swap(swapped[i], swapped[i + 1]);
            add(out, "swapped " + chunks[i].type + " and " + chunks[i + 1].type, at,
                joinChunks(swapped));
        }

        Bytes badCRC = joinChunks(chunks);
        std::size_t end = 8;
        for (std::size_t k = 0; k <= i; ++k) end += 12 + chunks[k].data.size();
        badCRC[end - 1] ^= 0x01;
        add(out, "bad CRC on " + chunks[i].type, at, badCRC);
    }

    // Chunks put where they do not belong.
    const std::size_t idat = firstIndexOf(chunks, "IDAT");
    const std::size_t iend = firstIndexOf(chunks, "IEND");
    const std::vector<std::pair<std::string, RawChunk>> strangers{
        {"unknown critical chunk", {"CRIT", {1, 2, 3}}},
        {"unknown ancillary chunk", {"anCL", {1, 2, 3}}},
        {"acTL", {"acTL", {0, 0, 0, 2, 0, 0, 0, 0}}},
        {"second IHDR", chunks.front()},
        {"PLTE", {"PLTE", {1, 2, 3, 4, 5, 6}}},
        {"empty IDAT", {"IDAT", {}}},
        {"IDAT of junk", {"IDAT", {1, 2, 3, 4}}},
        {"IEND with data", {"IEND", {0}}},
    };
    for (const auto& [name, chunk] : strangers) {
        for (const auto& [place, index] : {std::pair<std::string, std::size_t>{"after IHDR", 1},
                                           {"after the image data", iend},
                                           {"after IEND", chunks.size()}}) {
            auto inserted = chunks;
            inserted.insert(inserted.begin() + std::min(index, inserted.size()), chunk);
            add(out, name + " " + place, "", joinChunks(inserted));
        }
    }
    if (idat + 1 < iend) {
        // Another chunk between two IDAT chunks.
        auto split = chunks;
        split.insert(split.begin() + idat + 1, RawChunk{"tEXt", {'a', 0, 'b'}});
        add(out, "chunk between IDAT chunks", "", joinChunks(split));
    }
}

void streamLevel(const Visit& out, const std::vector<RawChunk>& chunks) {
    const Bytes stream = imageData(chunks);
    const Bytes raw = inflateZlib(stream);
    auto withStream = [&](const Bytes& data) {
        return joinChunks(withImageData(chunks, data, 1 << 16));
    };

    Bytes adler = stream;
    adler.back() ^= 0x01;
    add(out, "bad Adler-32", "", withStream(adler));

    for (const std::size_t junk : {1, 2, 7, 40}) {
        Bytes trailing = stream;
        trailing.insert(trailing.end(), junk, 0x42);
        add(out, "data after the zlib stream", std::to_string(junk), withStream(trailing));
    }
    Bytes noAdler(stream.begin(), stream.end() - 4);
    add(out, "zlib stream without Adler-32", "", withStream(noAdler));
    for (std::size_t cut : {5, 6, 20}) {
        if (stream.size() <= cut) continue;
        add(out, "zlib stream cut short", std::to_string(cut),
            withStream(Bytes(stream.begin(), stream.end() - cut)));
    }

    // The zlib header: method, window, preset dictionary, header check.
    auto headed = [&](unsigned char cmf, unsigned char flg, bool mendCheck) {
        Bytes s = stream;
        s[0] = cmf;
        s[1] = flg;
        if (mendCheck) {
            s[1] &= 0xe0;
            s[1] += static_cast<unsigned char>((31 - (s[0] * 256u + s[1]) % 31) % 31);
        }
        return withStream(s);
    };
    add(out, "zlib method 7", "", headed(0x77, stream[1], true));
    add(out, "zlib window above 32 KiB", "", headed(0x88, stream[1], true));
    add(out, "zlib preset dictionary", "", headed(stream[0], stream[1] | 0x20, true));
    add(out, "zlib header check wrong", "", headed(stream[0], stream[1] ^ 0x01, false));
    if (!raw.empty()) {
        // A stream that keeps to a small window says so, or claims a smaller one than it uses.
        for (int bits : {9, 12}) {
            const Bytes small = deflateZlib(raw, 9, bits);
            add(out, "zlib window of 2^" + std::to_string(bits), "", withStream(small));
        }
        const Bytes wide = deflateZlib(raw, 9, 15);
        Bytes claimed = wide;
        claimed[0] = 0x08;  // a 256-byte window
        claimed[1] &= 0xe0;
        claimed[1] += static_cast<unsigned char>((31 - (claimed[0] * 256u + claimed[1]) % 31) % 31);
        if (claimed != wide)
            add(out, "zlib window claimed smaller than used", "", withStream(claimed));

        // Too few and too many decompressed bytes, each with a valid stream.
        Bytes shortRaw(raw.begin(), raw.end() - 1);
        add(out, "image data one byte short", "", withStream(deflateZlib(shortRaw, 6)));
        Bytes longRaw = raw;
        longRaw.push_back(0);
        add(out, "image data one byte long", "", withStream(deflateZlib(longRaw, 6)));
        Bytes filter = raw;
        filter[0] = 5;
        add(out, "filter type 5", "", withStream(deflateZlib(filter, 6)));
    }
}

void byteLevel(const Visit& out, const Bytes& png, const std::vector<RawChunk>& chunks,
               std::size_t stride) {
    // Where each byte lies: the signature, or the chunk that holds it.
    std::vector<std::string> owner(png.size(), "the signature");
    std::size_t at = 8;
    for (const auto& chunk : chunks) {
        std::fill(owner.begin() + at, owner.begin() + at + 12 + chunk.data.size(), chunk.type);
        at += 12 + chunk.data.size();
    }
    for (std::size_t i = 0; i < png.size(); i += stride) {
        Bytes flipped = png;
        flipped[i] ^= 0x10;
        add(out, "flipped byte in " + owner[i], std::to_string(i), flipped);
    }
    for (std::size_t length = 0; length < png.size(); length += stride)
        add(out, "truncated", std::to_string(length), Bytes(png.begin(), png.begin() + length));

    // Damage inside a chunk's data, with the CRC mended.
    std::size_t start = 8;
    for (const auto& chunk : chunks) {
        for (std::size_t i = 0; i < chunk.data.size(); i += stride) {
            for (const unsigned char mask : {0x01, 0x80}) {
                Bytes damaged = png;
                damaged[start + 8 + i] ^= mask;
                mendCRC(damaged, start);
                add(out, "flipped bit in " + chunk.type + ", CRC mended",
                    std::to_string(i) + "/" + std::to_string(mask), std::move(damaged));
            }
        }
        start += 12 + chunk.data.size();
    }
}

}  // namespace

void forEachMutant(const Bytes& png, std::size_t stride, const Visit& out) {
    const auto chunks = splitChunks(png);
    chunkLevel(out, chunks);
    streamLevel(out, chunks);
    byteLevel(out, png, chunks, stride);
    Bytes trailing = png;
    trailing.push_back(0);
    add(out, "data after IEND", "1 byte", trailing);
}

}  // namespace lumensnap::testing
