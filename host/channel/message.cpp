#include "host/channel/message.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/common/bridge_error.h"

namespace lumensnap::host {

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
