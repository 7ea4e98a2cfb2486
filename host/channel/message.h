#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include <simdjson.h>
#include <nlohmann/json.hpp>

namespace lumensnap::host {

// One incoming message: a parsed JSON object, valid until the next message is read.
using Message = simdjson::dom::object;
// One outgoing message; nlohmann keeps object keys sorted, so equal replies are equal bytes.
using Reply = nlohmann::json;

// Parses a message body of length bytes (the buffer must carry the parser's
// padding). A number the parser cannot hold (an integer past 2^64, a value past
// the doubles' range) is read as null, so that it meets the same refusal as any
// other value that is not an integer in range; the body is changed to do so.
simdjson::simdjson_result<simdjson::dom::element> parseMessage(simdjson::dom::parser& parser,
                                                               char* body, std::size_t length);

// The integral value under key; booleans, strings, fractions and values that
// do not fit a signed 64-bit integer are refused with "Expected an integer field.".
std::int64_t integer(const Message& message, std::string_view key);

// The message must carry exactly these keys (a repeated key counts as a wrong
// key set) and "v" must be the integer 1.
void schema(const Message& message, std::initializer_list<std::string_view> keys);

// The value under key when it is a JSON string.
std::optional<std::string_view> stringField(const Message& message, std::string_view key);

}  // namespace lumensnap::host
