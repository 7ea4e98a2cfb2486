#include "crafted_streams.h"

#include <zlib.h>

#include <cstdint>

namespace lumensnap::testing {

namespace {

// Deflate's bit order: fields least significant bit first, Huffman codes most
// significant bit first.
class BitWriter {
  public:
    void field(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) bit((value >> i) & 1);
    }
    void code(std::uint32_t value, int length) {
        for (int i = length - 1; i >= 0; --i) bit((value >> i) & 1);
    }
    Bytes finish() {
        if (used) bytes.push_back(static_cast<unsigned char>(pending));
        return bytes;
    }

  private:
    void bit(std::uint32_t b) {
        pending |= b << used;
        if (++used == 8) {
            bytes.push_back(static_cast<unsigned char>(pending));
            pending = 0;
            used = 0;
        }
    }
    Bytes bytes;
    std::uint32_t pending = 0;
    int used = 0;
};

const Bytes pixel{0, 65};

Bytes wrapZlib(const Bytes& deflate) {
    Bytes out;
    out.reserve(deflate.size() + 6);
    out.push_back(0x78);  // deflate, 32 KiB window
    out.push_back(0x01);
    out.insert(out.end(), deflate.begin(), deflate.end());
    const auto adler = static_cast<std::uint32_t>(adler32(1, pixel.data(), pixel.size()));
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back((adler >> shift) & 0xff);
    return out;
}

// Literal/length lengths: 0, 65 and end-of-block get litLength bits each, all
// else none; one distance code of length 1. The code-length code: 18 (a run
// of zeros) in 1 bit, lengths 1 and 2 in 2 bits.
Bytes dynamicBlock(int litLength) {
    BitWriter w;
    w.field(1, 1);   // last block
    w.field(2, 2);   // dynamic codes
    w.field(0, 5);   // 257 literal/length codes
    w.field(0, 5);   // 1 distance code
    w.field(14, 4);  // 18 code-length codes
    constexpr int order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
    for (const int symbol : order)
        w.field(symbol == 18 ? 1 : symbol == 1 || symbol == 2 ? 2 : 0, 3);
    auto length = [&](int bits) { w.code(bits == 1 ? 2 : 3, 2); };
    auto zeros = [&](int run) {
        w.code(0, 1);
        w.field(run - 11, 7);
    };
    length(litLength);  // literal 0
    zeros(64);
    length(litLength);  // literal 65
    zeros(138);
    zeros(52);
    length(litLength);  // end of block
    length(1);          // the one distance code
    // Codes in symbol order: 0, 65, end of block.
    w.code(0, litLength);
    w.code(1, litLength);
    w.code(2, litLength);
    return w.finish();
}

}  // namespace

Bytes incompleteCodeStream() {
    return wrapZlib(dynamicBlock(2));
}

Bytes oversubscribedCodeStream() {
    return wrapZlib(dynamicBlock(1));
}

Bytes distanceBeforeStartStream() {
    BitWriter w;
    w.field(1, 1);              // last block
    w.field(1, 2);              // fixed codes
    w.code(0b0000001, 7);       // length 3
    w.code(0, 5);               // distance 1
    w.code(0b00110000 + 0, 8);  // literal 0
    w.code(0, 7);               // end of block
    return wrapZlib(w.finish());
}

Bytes onePixelPNG(const Bytes& zlibStream) {
    return joinChunks(
        {{"IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0}}, {"IDAT", zlibStream}, {"IEND", {}}});
}

}  // namespace lumensnap::testing
