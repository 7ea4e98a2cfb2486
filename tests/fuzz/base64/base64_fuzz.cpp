// The chunk decoder must accept exactly padded standard base64 and decode it to the same
// bytes as the obvious decoder below, which works one character at a time; the vector
// decoder must answer exactly as the scalar one, refusals included.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/transfer/base64.h"

namespace {

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Groups of four alphabet characters; the last group may end in "=" or "==". The bits
// that padding leaves over are not looked at.
std::optional<std::vector<unsigned char>> referenceDecode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (text.ends_with("=="))
        padding = 2;
    else if (text.ends_with("="))
        padding = 1;
    std::vector<unsigned char> bytes;
    std::uint32_t bits = 0;
    int held = 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const int value = sextet(text[i]);
        if (value < 0) return std::nullopt;
        bits = bits << 6 | static_cast<std::uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes.push_back(static_cast<unsigned char>(bits >> held));
        }
    }
    if (padding > 0 && text.size() - padding < 2) return std::nullopt;
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto expected = referenceDecode(text);
    const auto announced = lumensnap::host::base64DecodedSize(text);
    if (expected && announced != expected->size()) std::abort();
    if (!announced) {
        if (expected) std::abort();
        return 0;
    }
    // Exactly the announced room: a write past it is a sanitizer report.
    std::vector<unsigned char> out(*announced);
    const bool decoded = lumensnap::host::decodeBase64(text, out.data());
    if (decoded != expected.has_value()) std::abort();
    if (decoded && out != *expected) std::abort();
    std::vector<unsigned char> scalar(*announced);
    if (lumensnap::host::decodeBase64Scalar(text, scalar.data()) != decoded) std::abort();
    if (decoded && scalar != out) std::abort();
    return 0;
}
