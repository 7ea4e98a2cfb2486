// The pieces of lumensnap-send that need no host: encoding, options, identifiers, progress.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/transfer/base64.h"
#include "tools/base64_encode.h"
#include "tools/batch_id.h"
#include "tools/progress_line.h"
#include "tools/send_failure.h"
#include "tools/send_options.h"

namespace lumensnap::tools {
namespace {

std::string encode(std::string_view text) {
    return base64Encode({reinterpret_cast<const unsigned char*>(text.data()), text.size()});
}

TEST(Base64Encode, MatchesTheStandardVectors) {
    // RFC 4648, section 10, plus bytes that use "+" and "/".
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff\xbf", "+/+/"},
    };
    for (const auto& [plain, expected] : cases) EXPECT_EQ(encode(plain), expected) << plain;
}

TEST(Base64Encode, TheHostDecodesEveryLengthAndByteBack) {
    std::mt19937 random(7);
    for (std::size_t length = 1; length <= 300; ++length) {
        std::vector<unsigned char> bytes(length);
        for (auto& byte : bytes) byte = static_cast<unsigned char>(random());
        const std::string text = base64Encode(bytes);
        const auto size = host::base64DecodedSize(text);
        ASSERT_EQ(size, length) << text;
        std::vector<unsigned char> decoded(*size);
        ASSERT_TRUE(host::decodeBase64(text, decoded.data())) << text;
        EXPECT_EQ(decoded, bytes);
    }
}

TEST(Base64Encode, TheLargestChunkFillsTheHostsChunkLimit) {
    const std::vector<unsigned char> chunk(largestChunk, 0xa5);
    EXPECT_EQ(base64Encode(chunk).size(), 131'072u);
}

SendOptions parse(std::vector<std::string> arguments) {
    SendOptions defaults;
    defaults.host = "/built/lumensnap-host";
    defaults.origin = "chrome-extension://built/";
    return parseSendOptions(arguments, defaults);
}

TEST(SendOptions, ReadsEveryOptionAndKeepsFileOrder) {
    const auto options =
        parse({"--host", "/other/host", "b.png", "--origin", "chrome-extension://x/", "--chunk",
               "1000", "a.png", "--", "--odd.png"});
    EXPECT_EQ(options.host, "/other/host");
    EXPECT_EQ(options.origin, "chrome-extension://x/");
    EXPECT_EQ(options.chunkBytes, 1000u);
    EXPECT_FALSE(options.helloOnly);
    EXPECT_EQ(options.files, (std::vector<std::filesystem::path>{"b.png", "a.png", "--odd.png"}));

    const auto defaults = parse({"a.png"});
    EXPECT_EQ(defaults.host, "/built/lumensnap-host");
    EXPECT_EQ(defaults.origin, "chrome-extension://built/");
    EXPECT_EQ(defaults.chunkBytes, largestChunk);
    EXPECT_TRUE(parse({"--hello"}).helloOnly);
    EXPECT_EQ(parse({"--chunk", "1", "a.png"}).chunkBytes, 1u);
    EXPECT_EQ(parse({"--chunk", "98304", "a.png"}).chunkBytes, 98'304u);
}

TEST(SendOptions, RefusesWhatItCannotDo) {
    const std::vector<std::vector<std::string>> refused{
        {},
        {"--chunk", "0", "a.png"},
        {"--chunk", "98305", "a.png"},
        {"--chunk", "12k", "a.png"},
        {"--chunk", "-5", "a.png"},
        {"a.png", "--chunk"},
        {"--host"},
        {"--frobnicate", "a.png"},
        {"--hello", "a.png"},
    };
    for (const auto& arguments : refused) {
        EXPECT_THROW(parse(arguments), UsageError) << ::testing::PrintToString(arguments);
    }
}

TEST(BatchID, IsAFreshVersion4UUIDEachTime) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string id = freshBatchID();
        ASSERT_EQ(id.size(), 36u);
        for (std::size_t j = 0; j < id.size(); ++j) {
            if (j == 8 || j == 13 || j == 18 || j == 23)
                EXPECT_EQ(id[j], '-') << id;
            else
                EXPECT_NE(std::string("0123456789abcdef").find(id[j]), std::string::npos) << id;
        }
        EXPECT_EQ(id[14], '4') << id;
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(ProgressLine, ShowsTheImageItsBytesAndTheRate) {
    Progress progress;
    progress.image = 2;
    progress.count = 4;
    progress.imageSent = 98'304;
    progress.imageBytes = 180'225;
    progress.batchSent = 2'000'000;
    progress.elapsed = std::chrono::milliseconds(500);
    EXPECT_EQ(progressLine(progress), "image 2 of 4, 98304 of 180225 bytes, 4.0 MB/s");
}

}  // namespace
}  // namespace lumensnap::tools
