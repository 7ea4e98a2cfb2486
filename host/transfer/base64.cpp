#include "host/transfer/base64.h"

#include "host/transfer/base64_avx2.h"

#include <array>
#include <cstdint>

namespace lumensnap::host {

namespace {

// One table per place in a group of four, each holding the character's six
// bits already shifted to that place, so a group is four lookups and three ORs.
// A character outside the alphabet sets a bit above the 24 data bits: one OR
// over a whole run tells whether any of its characters was foreign.
constexpr std::uint32_t notInAlphabet = 0x8000'0000;

struct SextetTables {
    std::array<std::array<std::uint32_t, 256>, 4> place{};
};

constexpr SextetTables sextets = [] {
    SextetTables tables;
    for (auto& table : tables.place) table.fill(notInAlphabet);
    const std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::uint32_t value = 0; value < alphabet.size(); ++value) {
        const auto c = static_cast<unsigned char>(alphabet[value]);
        tables.place[0][c] = value << 18;
        tables.place[1][c] = value << 12;
        tables.place[2][c] = value << 6;
        tables.place[3][c] = value;
    }
    return tables;
}();

std::uint32_t bitsAt(int place, char c) {
    return sextets.place[place][static_cast<unsigned char>(c)];
}

std::size_t paddingOf(std::string_view text) {
    if (text.empty() || text.back() != '=') return 0;
    return text[text.size() - 2] == '=' ? 2 : 1;
}

}  // namespace

std::optional<std::size_t> base64DecodedSize(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    return text.size() / 4 * 3 - paddingOf(text);
}

bool decodeBase64Scalar(std::string_view text, unsigned char* out) {
    if (text.size() % 4 != 0) return false;
    if (text.empty()) return true;
    const std::size_t padding = paddingOf(text);
    const char* in = text.data();

    // The groups before the last one carry no padding: "=" there is foreign too.
    std::uint32_t seen = 0;
    for (const char* end = in + text.size() - 4; in != end; in += 4, out += 3) {
        const std::uint32_t bits =
            bitsAt(0, in[0]) | bitsAt(1, in[1]) | bitsAt(2, in[2]) | bitsAt(3, in[3]);
        seen |= bits;
        out[0] = static_cast<unsigned char>(bits >> 16);
        out[1] = static_cast<unsigned char>(bits >> 8);
        out[2] = static_cast<unsigned char>(bits);
    }

    const std::uint32_t bits = bitsAt(0, in[0]) | bitsAt(1, in[1]) |
                               (padding == 2 ? 0 : bitsAt(2, in[2])) |
                               (padding >= 1 ? 0 : bitsAt(3, in[3]));
    seen |= bits;
    if (seen & notInAlphabet) return false;
    out[0] = static_cast<unsigned char>(bits >> 16);
    if (padding < 2) out[1] = static_cast<unsigned char>(bits >> 8);
    if (padding < 1) out[2] = static_cast<unsigned char>(bits);
    return true;
}

bool base64UsesAVX2() {
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}

bool decodeBase64(std::string_view text, unsigned char* out) {
    if (text.size() % 4 != 0) return false;
    if (!base64UsesAVX2()) return decodeBase64Scalar(text, out);
    // The vector decoder takes the leading whole blocks, which hold no padding;
    // the scalar one the rest, the final group with its "=" included.
    const std::size_t done = decodeBase64BlocksAVX2(text, out);
    if (done == notDecoded) return false;
    return decodeBase64Scalar(text.substr(done), out + done / 4 * 3);
}

}  // namespace lumensnap::host
