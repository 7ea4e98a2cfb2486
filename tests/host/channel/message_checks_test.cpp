#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/channel/message.h"
#include "host/common/bridge_error.h"

namespace lumensnap::host {
namespace {

// The refusal text a call throws, or nothing when it succeeds.
template <typename Call>
std::optional<std::string> refusalOf(Call call) {
    try {
        call();
    } catch (const BridgeError& error) {
        return error.message;
    }
    return std::nullopt;
}

class MessageChecks : public ::testing::Test {
  protected:
    Message parse(const std::string& json) {
        padded = simdjson::padded_string(json);
        return parseMessage(parser, padded.data(), padded.size()).get_object().value();
    }
    simdjson::dom::parser parser;
    simdjson::padded_string padded;
};

TEST_F(MessageChecks, IntegerAcceptsIntegralNumbersOnly) {
    const struct {
        const char* value;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"1", 1},
        {"1.0", 1},
        {"1e0", 1},
        {"-0.0", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"1.5", std::nullopt},
        {"9223372036854775808", std::nullopt},    // past int64, parsed as unsigned
        {"9.2233720368547758e18", std::nullopt},  // 2^63 as a double
        {"-9.2233720368547799e18", std::nullopt},
        {"1e300", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {"18446744073709551616", std::nullopt},  // past what the parser can hold
        {"-9223372036854775809123", std::nullopt},
        {"1e400", std::nullopt},
        {"-1.5E+400", std::nullopt},
        {"true", std::nullopt},
        {"false", std::nullopt},
        {"\"1\"", std::nullopt},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto message = parse(std::string("{\"n\":") + c.value + "}");
        if (c.expected) {
            EXPECT_EQ(integer(message, "n"), *c.expected);
        } else {
            EXPECT_EQ(refusalOf([&] { integer(message, "n"); }), "Expected an integer field.");
        }
    }
    EXPECT_EQ(refusalOf([&] { integer(parse("{}"), "n"); }), "Expected an integer field.");
}

TEST_F(MessageChecks, OnlyUnholdableNumbersAreReadAsNull) {
    const auto message =
        parse(R"({"a":"18446744073709551616 \" 1e400","b":[1e400,7],"c":1e-5,"d":-0})");
    EXPECT_EQ(stringField(message, "a"), "18446744073709551616 \" 1e400");
    simdjson::dom::array b;
    ASSERT_FALSE(message["b"].get_array().get(b));
    EXPECT_TRUE(b.at(0).is_null());
    EXPECT_EQ(b.at(1).get_int64().value(), 7);
    EXPECT_EQ(message["c"].get_double().value(), 1e-5);
    EXPECT_EQ(integer(message, "d"), 0);
}

TEST_F(MessageChecks, SchemaWantsExactlyTheKeySetAndVersionOne) {
    const struct {
        const char* json;
        std::optional<std::string> refusal;
    } cases[] = {
        {R"({"op":"hello","v":1})", std::nullopt},
        {R"({"v":1.0,"op":"hello"})", std::nullopt},
        {R"({"op":"hello","v":1,"x":0})", "Unsupported message schema."},
        {R"({"op":"hello"})", "Unsupported message schema."},
        {R"({"op":"hello","v":1,"v":1})", "Unsupported message schema."},
        {R"({"op":"hello","op":"hello"})", "Unsupported message schema."},
        {R"({"op":"hello","v":2})", "Unsupported message schema."},
        {R"({"op":"hello","v":"1"})", "Expected an integer field."},
        {R"({"op":"hello","v":true})", "Expected an integer field."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto message = parse(c.json);
        EXPECT_EQ(refusalOf([&] { schema(message, {"op", "v"}); }), c.refusal);
    }
}

}  // namespace
}  // namespace lumensnap::host
