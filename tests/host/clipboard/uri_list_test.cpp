#include "host/clipboard/uri_list.h"

#include <gtest/gtest.h>

#include "host/clipboard/selection_contents.h"

namespace lumensnap::host {
namespace {

TEST(URIList, EncodesReservedBytesAndUTF8) {
    struct Case {
        const char* path;
        const char* uri;
    };
    const Case cases[] = {
        {"/tmp/a b/001.png", "file:///tmp/a%20b/001.png"},
        {"/x/100%/#1?", "file:///x/100%25/%231%3F"},
        {"/home/ユ/é", "file:///home/%E3%83%A6/%C3%A9"},
        {"/a-b_c.d~e/+;=,@:!$&'()*", "file:///a-b_c.d~e/%2B%3B%3D%2C%40%3A%21%24%26%27%28%29%2A"},
        {"/line\nbreak\r\t", "file:///line%0Abreak%0D%09"},
    };
    for (const auto& c : cases) EXPECT_EQ(fileURI(c.path), c.uri) << c.path;
    EXPECT_THROW(fileURI("relative/001.png"), std::invalid_argument);
    EXPECT_THROW(fileURI(""), std::invalid_argument);
}

TEST(URIList, OddPathsSurviveTheRoundTripInOrder) {
    const std::vector<std::filesystem::path> files = {
        "/tmp/with space/001.png", "/tmp/100%/#2/002.png",  "/tmp/日本語/😀/003.png",
        "/tmp/%41 not A/004.png",  "/tmp/crlf\r\n/005.png", "/tmp/a?b=c&d/006.png",
        "/tmp/with space/001.png",
    };
    const auto text = encodeURIList(files);
    EXPECT_EQ(text.substr(0, 42), "file:///tmp/with%20space/001.png\r\nfile:///");
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_EQ(parseURIList(text), files);
    EXPECT_EQ(parseURIList(""), std::vector<std::filesystem::path>{});
}

TEST(URIList, ParsesWhatOtherProgramsWrite) {
    using Files = std::vector<std::filesystem::path>;
    EXPECT_EQ(parseURIList("# copied\r\nfile:///a/1.png\r\nfile://localhost/b%20c\r\n"),
              (Files{"/a/1.png", "/b c"}));
    EXPECT_EQ(parseURIList("FILE:///a\nfile:///b%2f%c3%a9"), (Files{"/a", "/b/é"}));
}

TEST(URIList, RefusesAnythingButLocalFileURIs) {
    for (const char* text : {
             "http://example.com/a.png\r\n",
             "file://otherhost/a.png\r\n",
             "file:a.png\r\n",
             "file://\r\n",
             "file:///a%2\r\n",
             "file:///a%zz\r\n",
             "file:///a%00b\r\n",
             "file:///a.png#fragment\r\n",
             "file:///a.png?query\r\n",
             "file:///a\tb\r\n",
             "file:///ok\r\n/plain/path\r\n",
         })
        EXPECT_EQ(parseURIList(text), std::nullopt) << text;
}

TEST(SelectionContents, OffersTheListInEveryForm) {
    const auto contents = selectionContents({"/c/001.png", "/c/0 2.png"});
    EXPECT_EQ(contents.uriList, "file:///c/001.png\r\nfile:///c/0%202.png\r\n");
    EXPECT_EQ(contents.copiedFiles, "copy\nfile:///c/001.png\nfile:///c/0%202.png");
    EXPECT_EQ(contents.pathText, "/c/001.png\n/c/0 2.png");
}

}  // namespace
}  // namespace lumensnap::host
