#include "host/channel/message.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/common/bridge_error.h"

namespace lumensnap::host {

namespace {

bool isNumberCharacter(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Whether token follows JSON's number grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view token) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i;
        return i - start;
    };
    if (i < token.size() && token[i] == '-') ++i;
    if (i < token.size() && token[i] == '0')
        ++i;
    else if (digits() == 0)
        return false;
    if (i < token.size() && token[i] == '.') {
        ++i;
        if (digits() == 0) return false;
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == token.size();
}

// Whether the parser can hold the number token: an integer of 64 bits, signed
// or not, or a finite double.
bool representable(std::string_view token) {
    if (token.find_first_of(".eE") == std::string_view::npos) {
        std::int64_t signedValue;
        std::uint64_t unsignedValue;
        const char* end = token.data() + token.size();
        return std::from_chars(token.data(), end, signedValue).ec == std::errc{} ||
               std::from_chars(token.data(), end, unsignedValue).ec == std::errc{};
    }
    const std::string text(token);
    return std::isfinite(std::strtod(text.c_str(), nullptr));
}

// Overwrites each well-formed number outside strings that the parser cannot
// hold with "null" and spaces; true when it changed any. No such number is
// shorter than "null"; a malformed one stays, and stays a parse error.
bool nullUnrepresentableNumbers(char* body, std::size_t length) {
    bool changed = false;
    bool inString = false;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = body[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
            continue;
        }
        if (c != '-' && (c < '0' || c > '9')) continue;
        std::size_t end = i;
        while (end < length && isNumberCharacter(body[end])) ++end;
        const std::string_view token(body + i, end - i);
        if (token.size() >= 4 && isJsonNumber(token) && !representable(token)) {
            std::memcpy(body + i, "null", 4);
            std::memset(body + i + 4, ' ', token.size() - 4);
            changed = true;
        }
        i = end - 1;
    }
    return changed;
}

}  // namespace

simdjson::simdjson_result<simdjson::dom::element> parseMessage(simdjson::dom::parser& parser,
                                                               char* body, std::size_t length) {
    auto result = parser.parse(body, length, false);
    const auto error = result.error();
    if ((error == simdjson::NUMBER_ERROR || error == simdjson::NUMBER_OUT_OF_RANGE) &&
        nullUnrepresentableNumbers(body, length))
        return parser.parse(body, length, false);
    return result;
}

std::int64_t integer(const Message& message, std::string_view key) {
    constexpr const char* refusal = "Expected an integer field.";
    simdjson::dom::element value;
    if (message.at_key(key).get(value)) fail(refusal);
    switch (value.type()) {
        case simdjson::dom::element_type::INT64:
            return value.get_int64().value_unsafe();
        case simdjson::dom::element_type::DOUBLE: {
            const double d = value.get_double().value_unsafe();
            // Converting a double outside [-2^63, 2^63) to int64 is undefined: test first.
            if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
                fail(refusal);
            const auto i = static_cast<std::int64_t>(d);
            if (static_cast<double>(i) != d) fail(refusal);
            return i;
        }
        default:
            // Booleans, strings, null, arrays, objects, and integers past 2^63 - 1.
            fail(refusal);
    }
}

void schema(const Message& message, std::initializer_list<std::string_view> keys) {
    constexpr const char* refusal = "Unsupported message schema.";
    // The parser keeps every member, so a repeated key shows up as one too many
    // or as a key that is missing from the set.
    if (message.size() != keys.size()) fail(refusal);
    std::vector<std::string_view> seen;
    seen.reserve(keys.size());
    for (const auto field : message) {
        if (std::find(keys.begin(), keys.end(), field.key) == keys.end()) fail(refusal);
        if (std::find(seen.begin(), seen.end(), field.key) != seen.end()) fail(refusal);
        seen.push_back(field.key);
    }
    if (integer(message, "v") != 1) fail(refusal);
}

std::optional<std::string_view> stringField(const Message& message, std::string_view key) {
    std::string_view text;
    if (message.at_key(key).get_string().get(text)) return std::nullopt;
    return text;
}

}  // namespace lumensnap::host
