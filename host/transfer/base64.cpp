#include "host/transfer/base64.h"

#include <array>
#include <cstdint>

namespace lumensnap::host {

namespace {

// Every character outside the alphabet maps to a value with the top bit set, so
// one OR over a run of characters tells whether any of them was foreign.
constexpr unsigned char notInAlphabet = 0x80;

constexpr std::array<unsigned char, 256> sextets = [] {
    std::array<unsigned char, 256> table{};
    table.fill(notInAlphabet);
    const std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t value = 0; value < alphabet.size(); ++value)
        table[static_cast<unsigned char>(alphabet[value])] = static_cast<unsigned char>(value);
    return table;
}();

unsigned char sextet(char c) {
    return sextets[static_cast<unsigned char>(c)];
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

bool decodeBase64(std::string_view text, unsigned char* out) {
    if (text.size() % 4 != 0) return false;
    if (text.empty()) return true;
    const std::size_t padding = paddingOf(text);
    const std::size_t fullGroups = text.size() / 4 - 1;
    const char* in = text.data();

    // The groups before the last one carry no padding: "=" there is foreign too.
    unsigned char foreign = 0;
    for (std::size_t group = 0; group < fullGroups; ++group, in += 4, out += 3) {
        const unsigned char a = sextet(in[0]), b = sextet(in[1]), c = sextet(in[2]),
                            d = sextet(in[3]);
        foreign |= a | b | c | d;
        const std::uint32_t bits = std::uint32_t(a) << 18 | std::uint32_t(b) << 12 |
                                   std::uint32_t(c) << 6 | std::uint32_t(d);
        out[0] = static_cast<unsigned char>(bits >> 16);
        out[1] = static_cast<unsigned char>(bits >> 8);
        out[2] = static_cast<unsigned char>(bits);
    }

    const unsigned char a = sextet(in[0]), b = sextet(in[1]);
    const unsigned char c = padding == 2 ? 0 : sextet(in[2]);
    const unsigned char d = padding >= 1 ? 0 : sextet(in[3]);
    foreign |= a | b | c | d;
    if (foreign & notInAlphabet) return false;
    const std::uint32_t bits =
        std::uint32_t(a) << 18 | std::uint32_t(b) << 12 | std::uint32_t(c) << 6 | std::uint32_t(d);
    out[0] = static_cast<unsigned char>(bits >> 16);
    if (padding < 2) out[1] = static_cast<unsigned char>(bits >> 8);
    if (padding < 1) out[2] = static_cast<unsigned char>(bits);
    return true;
}

}  // namespace lumensnap::host
