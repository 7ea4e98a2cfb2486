#include "host/clipboard/holder_request.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace lumensnap::host {
namespace {

using namespace std::chrono_literals;

TEST(HolderRequest, SurvivesTheTripToTheHolder) {
    HolderRequest request;
    request.kind = ClipboardKind::wayland;
    request.files = {"/tmp/a b/001.png", "/tmp/日本語\n%/002.png", "/x"};
    request.setupTimeout = 1'234ms;
    request.sendTimeout = 56ms;
    request.lifetime = 86'400s;
    request.wallDeadline = 1'800'000'000;
    EXPECT_EQ(decodeHolderRequest(encodeHolderRequest(request)), request);

    request.kind = ClipboardKind::x11;
    request.files = {};
    EXPECT_EQ(decodeHolderRequest(encodeHolderRequest(request)), request);
}

TEST(HolderRequest, RefusesWhatIsNotARequest) {
    using namespace std::string_literals;
    const std::vector<std::string> refused = {
        ""s,
        "x11\0"s + "1\0" + "2\0" + "3"s,                                 // too few fields
        "gtk\0"s + "1\0" + "2\0" + "3\0" + "4"s,                         // unknown clipboard
        "x11\0"s + "1\0" + "two\0" + "3\0" + "4"s,                       // not a number
        "x11\0"s + "1\0" + "2\0" + "3\0" + "4\0" + "relative/001.png"s,  // not absolute
        "x11\0"s + "1\0" + "2\0" + "3\0" + "4\0"s,                       // an empty file
    };
    for (const auto& text : refused)
        EXPECT_THROW(decodeHolderRequest(text), std::invalid_argument) << text.size();
}

}  // namespace
}  // namespace lumensnap::host
