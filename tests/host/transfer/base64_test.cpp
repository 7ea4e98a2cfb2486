#include "host/transfer/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/host/transfer/png_fixture.h"

namespace lumensnap::host {
namespace {

std::optional<std::string> decoded(std::string_view text) {
    const auto size = base64DecodedSize(text);
    if (!size) return std::nullopt;
    std::string out(*size, '\0');
    if (!decodeBase64(text, reinterpret_cast<unsigned char*>(out.data()))) return std::nullopt;
    return out;
}

TEST(Base64, DecodesWhatAStandardEncoderWrote) {
    // Every byte value, at every length class (no, one and two padding characters).
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(char(i));
    for (std::size_t length : {1u, 2u, 3u, 4u, 5u, 6u, 255u, 256u}) {
        const std::string bytes = all.substr(0, length);
        EXPECT_EQ(decoded(testing::base64(bytes)), bytes) << length;
    }
    EXPECT_EQ(decoded("TWFu"), "Man");
    EXPECT_EQ(decoded("TWE="), "Ma");
    EXPECT_EQ(decoded("TQ=="), "M");
    EXPECT_EQ(decoded("+/+/"), "\xfb\xff\xbf");
    EXPECT_EQ(decoded(""), "");
}

TEST(Base64, RefusesAnythingButPaddedStandardAlphabet) {
    const std::vector<std::string> refused{
        "TWFu\n",
        "TWFu\r\nTWFu",
        "TW Fu",
        " TWFu",
        "TWFu\t",  // whitespace
        "TWF",
        "TWFuT",
        "TQ",
        "TQ=",
        "T",  // unpadded lengths
        "T===",
        "====",
        "TQ==TWFu",
        "TW=u",
        "=WFu",      // misplaced padding
        "TWE=TWE=",  // two padded pieces
        "-_-_",
        "TWF.",
        "TWF*",  // url-safe and others
        std::string("TWF\0", 4),
        "TWF\x80",
        "TWF\xff",
        "\xc3\xa9"
        "Fu",  // NUL and high bytes
    };
    for (const auto& text : refused) EXPECT_EQ(decoded(text), std::nullopt) << '"' << text << '"';
}

// The vector decoder against the scalar one: one foreign or "=" character at
// every place of a text long enough for two vector blocks and the final group,
// every byte value tried there, and well-formed texts of every length class.
TEST(Base64, VectorAndScalarDecodersGiveTheSameAnswer) {
    if (!base64UsesAVX2()) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    const auto agree = [](const std::string& text) {
        const auto size = base64DecodedSize(text);
        if (!size) return;
        std::string vector(*size, '\0'), scalar(*size, '\0');
        const bool vectorSaid = decodeBase64(text, reinterpret_cast<unsigned char*>(vector.data()));
        const bool scalarSaid =
            decodeBase64Scalar(text, reinterpret_cast<unsigned char*>(scalar.data()));
        EXPECT_EQ(vectorSaid, scalarSaid) << '"' << text << '"';
        if (vectorSaid && scalarSaid) {
            EXPECT_EQ(vector, scalar) << '"' << text << '"';
        }
    };
    std::string bytes;
    for (int i = 0; i < 300; ++i) bytes.push_back(char(i * 7 + 3));
    const std::string valid = testing::base64(bytes.substr(0, 51));  // 68 characters
    for (std::size_t place = 0; place < valid.size(); ++place) {
        for (int c = 0; c < 256; ++c) {
            std::string text = valid;
            text[place] = char(c);
            agree(text);
        }
    }
    for (std::size_t length = 0; length <= bytes.size(); ++length)
        agree(testing::base64(bytes.substr(0, length)));
}

TEST(Base64, DecodedSizeFollowsThePadding) {
    EXPECT_EQ(base64DecodedSize(std::string(131'072, 'A')), 98'304u);
    EXPECT_EQ(base64DecodedSize("TWFu"), 3u);
    EXPECT_EQ(base64DecodedSize("TWE="), 2u);
    EXPECT_EQ(base64DecodedSize("TQ=="), 1u);
    EXPECT_EQ(base64DecodedSize("TWFuT"), std::nullopt);
}

}  // namespace
}  // namespace lumensnap::host
