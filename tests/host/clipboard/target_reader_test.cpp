#include "host/clipboard/target_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace lumensnap::host {
namespace {

namespace fs = std::filesystem;

std::string base64(const std::string& bytes) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[group >> 18];
        out += alphabet[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
    }
    return out;
}

// Stored screenshots with sizes around base64's groups of three and around
// the reader's own pieces.
class TargetReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/target-reader-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        folder = name;
        std::mt19937 random(7);
        for (std::size_t size : {200'003u, 0u, 1u, 2u, 3u, 49'151u, 49'152u}) {
            std::string bytes(size, '\0');
            for (auto& byte : bytes) byte = static_cast<char>(random());
            store(bytes);
        }
    }
    void TearDown() override { fs::remove_all(folder); }

    void store(const std::string& bytes) {
        const auto file = folder / (std::to_string(stored.size() + 1) + ".png");
        std::ofstream(file, std::ios::binary) << bytes;
        stored.push_back(bytes);
        contents.files.push_back(file);
    }

    std::string expectedHTML() const {
        std::string html = "<meta charset=\"utf-8\">";
        for (std::size_t i = 0; i < stored.size(); ++i)
            html += "<p><img alt=\"Screenshot " + std::to_string(i + 1) + " of " +
                    std::to_string(stored.size()) + "\" src=\"data:image/png;base64," +
                    base64(stored[i]) + "\"></p>";
        return html;
    }

    static std::string readAll(TargetReader& reader, std::size_t piece) {
        std::string all;
        std::vector<char> buffer(piece);
        while (const auto got = reader.read(buffer)) all.append(buffer.data(), got);
        return all;
    }

    fs::path folder;
    std::vector<std::string> stored;
    SelectionContents contents;
};

TEST_F(TargetReaderTest, GivesEveryTargetWhateverThePieceSize) {
    contents.uriList = "file:///a\r\n";
    contents.pathText = "/a";
    contents.copiedFiles = "copy\nfile:///a";
    const std::pair<std::string_view, std::string> targets[] = {
        {"text/html", expectedHTML()},
        {"image/png", stored.front()},
        {"text/uri-list", contents.uriList},
        {"text/plain;charset=utf-8", contents.pathText},
        {"x-special/gnome-copied-files", contents.copiedFiles},
    };
    for (const auto& [target, expected] : targets) {
        for (std::size_t piece : {7u, 4096u, 1u << 20}) {
            const auto reader = openTarget(contents, target);
            ASSERT_TRUE(reader) << target;
            EXPECT_EQ(reader->size(), expected.size()) << target;
            EXPECT_TRUE(readAll(*reader, piece) == expected) << target << " in pieces of " << piece;
            char more;
            EXPECT_EQ(reader->read({&more, 1}), 0u);
        }
    }
    EXPECT_EQ(offeredTargets().size(), std::size(targets));
    EXPECT_EQ(openTarget(contents, "text/html;charset=utf-16"), nullptr);
    EXPECT_EQ(openTarget(contents, "TARGETS"), nullptr);
}

TEST_F(TargetReaderTest, RefusesAStoredFileThatIsNoLongerWhatItWas) {
    const auto html = openTarget(contents, "text/html");
    const auto png = openTarget(contents, "image/png");
    std::vector<char> buffer(1000);
    png->read(buffer);
    // Cut short after the size was announced: the reply would be a lie.
    fs::resize_file(contents.files.front(), 10);
    EXPECT_THROW(readAll(*png, 4096), std::system_error);
    EXPECT_THROW(readAll(*html, 4096), std::system_error);

    // A link in a screenshot's place is not followed.
    fs::remove(contents.files.back());
    fs::create_symlink(contents.files[1], contents.files.back());
    EXPECT_THROW(openTarget(contents, "text/html"), std::system_error);
    fs::remove(contents.files.front());
    fs::create_symlink(contents.files[1], contents.files.front());
    EXPECT_THROW(openTarget(contents, "image/png"), std::system_error);
}

TEST_F(TargetReaderTest, ABatchWithoutFilesHasNoImage) {
    contents.files.clear();
    EXPECT_EQ(openTarget(contents, "image/png"), nullptr);
    const auto html = openTarget(contents, "text/html");
    EXPECT_EQ(readAll(*html, 64), "<meta charset=\"utf-8\">");
}

}  // namespace
}  // namespace lumensnap::host
