/*
 * Runs one table of PNG byte strings, built chunk by chunk, through the host's checker in two
 * ways: whole through inspectPNG, and piece by piece through an ImageCheck that is already
 * running. Both ways turn the answer into text, "WxH" or the message of the BridgeError, and
 * compare it with the same column of the table, so the two cannot drift apart unnoticed. Two
 * further tests cover a check that is called off half-way and the arithmetic of the pixel limits.
 */
#include "host/png/png_validation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/common/bridge_error.h"
#include "host/transfer/image_check.h"
#include "tests/host/transfer/png_fixture.h"

namespace lumensnap::host {
namespace {

using testing::chunkLength;
using testing::chunkOffset;
using testing::encodePNG;
using testing::fixChunkCRC;
using testing::headerChunk;
using testing::pngChunk;
using testing::PngImage;
using testing::pngSignature;
using testing::replaceChunkData;
using testing::scanlines;
using testing::zlibStream;

// Compared word for word, so a new wording in the host must be repeated here. In the table this
// text stands for faults found before the image data: file size, signature, header and the chunks
// that come ahead of the first IDAT.
constexpr const char* invalid = "PNG signature, dimensions or size is invalid.";
// The table expects this one for faults from the first IDAT on, including a missing IEND.
constexpr const char* undecodable = "PNG pixel decoding failed.";

// "WxH" for an accepted PNG, else the refusal's text.
std::string outcomeOf(const std::string& png) {
    // Other exception types are not turned into text; they escape and fail the test.
    try {
        const auto [width, height] =
            inspectPNG({reinterpret_cast<const unsigned char*>(png.data()), png.size()});
        return std::to_string(width) + "x" + std::to_string(height);
    } catch (const BridgeError& refusal) {
        return refusal.message;
    }
}

// Signature, IHDR, the given image data as one IDAT, IEND.
std::string withImageData(const PngImage& image, const std::string& zlib) {
    return pngSignature() + headerChunk(image) + pngChunk("IDAT", zlib) + pngChunk("IEND", "");
}

// Each row is 1 filter byte + 40 * 3 sample bytes = 121, so the raw image is 30 * 121 = 3630
// bytes. The cases with a row too many or too few depend on these dimensions.
const PngImage rgb{40, 30, 8, 2, false};

std::string rgbPNG() {
    return encodePNG(rgb);
}

// A large image: its Adler-32 is summed over many windows of inflated bytes.
const PngImage large{1024, 1024, 8, 2, false};

std::string idatChanged(const std::function<void(std::string& data)>& change,
                        std::string png = rgbPNG()) {
    // The offset is that of the length field, so the data starts 8 bytes on, after 4 bytes of
    // length and 4 of type.
    const auto at = chunkOffset(png, "IDAT");
    std::string data = png.substr(at + 8, chunkLength(png, at));
    change(data);
    // Length and CRC are made to match the changed data, so the chunk itself is sound and the
    // fault can be found only in the zlib stream or the rows inside it.
    replaceChunkData(png, at, data);
    return png;
}

std::string animationControl() {
    // The explicit length of 8 is needed: built from the bare literal, the string would end at its
    // first zero byte and be empty.
    return pngChunk("acTL", std::string("\0\0\0\2\0\0\0\0", 8));
}

struct Case {
    const char* name;
    // A function rather than the bytes, so that a large image exists only while its own case runs
    // and not for as long as the table does.
    std::function<std::string()> png;
    std::string expected;
};

const std::vector<Case>& cases() {
    // Built at the first call and then shared by both tests that walk it.
    static const std::vector<Case> table{
        // Size and signature come before any decoder runs.
        {"32 bytes that start with the signature",
         [] { return (pngSignature() + headerChunk(rgb)).substr(0, 32); }, invalid},
        {"33 bytes: signature and header, no image",
         [] { return pngSignature() + headerChunk(rgb); }, invalid},
        {"a JPEG",
         [] { return std::string("\xff\xd8\xff\xe0\0\x10JFIF\0", 11) + std::string(64, 0); },
         invalid},
        {"a GIF", [] { return std::string("GIF89a\x28\0\x1e\0", 10) + std::string(64, 0); },
         invalid},
        {"16,777,216 bytes", [] { return testing::pngOfSize(16'777'216); }, "1024x5459"},
        {"16,777,217 bytes", [] { return testing::pngOfSize(16'777'216) + '\0'; }, invalid},

        // Header dimensions, each with real image data behind it.
        {"width 0",
         [] {
             // The braces leave out the last field, so interlaced keeps its default of false. An
             // image without pixels has no rows, hence the empty stream.
             return withImageData({0, 1, 8, 0}, zlibStream(""));
         },
         invalid},
        {"height 0",
         [] {
             return withImageData({1, 0, 8, 0}, zlibStream(""));
         },
         invalid},
        {"4000x4000",
         [] {
             // Exactly 16,000,000 pixels. Flat rows at level 9 compress to very little; with one
             // byte per grey pixel, poorly packed data would come near the file size limit, and
             // the case would no longer test the pixel count alone.
             return encodePNG({4000, 4000, 8, 0}, 9, true);
         },
         "4000x4000"},
        {"4000x4001",
         [] {
             // One row more makes 16,004,000 pixels, though both sides are well within the limit
             // for a side.
             return encodePNG({4000, 4001, 8, 0}, 9, true);
         },
         invalid},
        {"16384x976",
         [] {
             // 16384 * 976 = 15,990,784 pixels: the longest side allowed, with the most rows that
             // still fit under 16,000,000.
             return encodePNG({16384, 976, 8, 0}, 9, true);
         },
         "16384x976"},
        {"16385x1",
         [] {
             // Few pixels in all, so it is the length of the side that refuses this one.
             return encodePNG({16385, 1, 8, 0}, 9, true);
         },
         invalid},
        {"976x16384",
         [] {
             return encodePNG({976, 16384, 8, 0}, 9, true);
         },
         "976x16384"},
        {"1x16385",
         [] {
             return encodePNG({1, 16385, 8, 0}, 9, true);
         },
         invalid},

        // What libpng reads before the image data.
        {"a bad IHDR CRC",
         [] {
             std::string png = rgbPNG();
             // Past length and type (8) and the 13 data bytes of IHDR lies the first byte of its
             // CRC.
             png[chunkOffset(png, "IHDR") + 8 + 13] ^= 1;
             return png;
         },
         invalid},
        {"an unknown critical chunk before the image data",
         [] {
             std::string png = rgbPNG();
             // An upper-case first letter marks a chunk as critical in PNG, so a decoder that does
             // not know it may not skip it.
             return png.insert(chunkOffset(png, "IDAT"), pngChunk("CRIT", "x"));
         },
         invalid},
        {"a palette image without PLTE",
         [] {
             // Assembled by hand because encodePNG would add the PLTE.
             return withImageData({8, 8, 8, 3}, zlibStream(scanlines({8, 8, 8, 3})));
         },
         invalid},
        {"an animation: acTL before the image data",
         [] {
             std::string png = rgbPNG();
             return png.insert(chunkOffset(png, "IDAT"), animationControl());
         },
         invalid},
        {"acTL after the image data makes no animation",
         [] {
             std::string png = rgbPNG();
             return png.insert(chunkOffset(png, "IEND"), animationControl());
         },
         "40x30"},

        // The image data itself.
        {"a flipped byte inside the IDAT data, CRC made to match",
         [] { return idatChanged([](std::string& data) { data[data.size() / 2] ^= 0x10; }); },
         undecodable},
        {"a flipped byte inside the IDAT data",
         [] {
             std::string png = rgbPNG();
             // The CRC is left as it was, so both the checksum of the chunk and the compressed
             // data are wrong here.
             png[chunkOffset(png, "IDAT") + 8 + 20] ^= 0x10;
             return png;
         },
         undecodable},
        {"a bad IDAT CRC",
         [] {
             std::string png = rgbPNG();
             const auto at = chunkOffset(png, "IDAT");
             // The first CRC byte follows the data directly; the compressed data stays intact.
             png[at + 8 + chunkLength(png, at)] ^= 1;
             return png;
         },
         undecodable},
        {"a truncated IDAT",
         [] { return idatChanged([](std::string& data) { data.resize(data.size() / 2); }); },
         undecodable},
        {"a file cut inside its IDAT",
         [] {
             std::string png = rgbPNG();
             // Keeps the 8 bytes of length and type and 32 bytes of data, so the length field
             // promises more than the file holds.
             return png.substr(0, chunkOffset(png, "IDAT") + 40);
         },
         undecodable},
        {"a missing Adler-32",
         [] { return idatChanged([](std::string& data) { data.resize(data.size() - 4); }); },
         undecodable},
        {"a wrong Adler-32",
         [] { return idatChanged([](std::string& data) { data.back() ^= 1; }); }, undecodable},
        {"a wrong Adler-32 in an IDAT chunk of its own, after the last row",
         [] {
             std::string zlib = zlibStream(scanlines(rgb));
             zlib.back() ^= 1;
             // The Adler-32 is the last 4 bytes of a zlib stream. Split there, the first IDAT
             // already yields every row, and a check that stopped at the last row would miss the
             // wrong sum in the second.
             const std::size_t split = zlib.size() - 4;
             return pngSignature() + headerChunk(rgb) + pngChunk("IDAT", zlib.substr(0, split)) +
                    pngChunk("IDAT", zlib.substr(split)) + pngChunk("IEND", "");
         },
         undecodable},
        {"a wrong Adler-32 in a large image",
         [] {
             return idatChanged([](std::string& data) { data.back() ^= 1; }, encodePNG(large, 1));
         },
         undecodable},
        {"a byte after the Adler-32 of a large image",
         [] { return idatChanged([](std::string& data) { data += '\0'; }, encodePNG(large, 1)); },
         undecodable},
        {"a large image", [] { return encodePNG(large, 1); }, "1024x1024"},
        {"image data past the last row",
         [] {
             // 31 rows give 3751 bytes where the header calls for 3630. The stream is complete and
             // its Adler-32 is right, so the surplus row is the sole fault.
             return withImageData(rgb, zlibStream(scanlines({40, 31, 8, 2})));
         },
         undecodable},
        {"image data short of the last row",
         [] {
             // The reverse: a sound stream that ends after 29 * 121 = 3509 bytes.
             return withImageData(rgb, zlibStream(scanlines({40, 29, 8, 2})));
         },
         undecodable},
        {"an unknown row filter type",
         [] {
             std::string raw = scanlines(rgb);
             // The first raw byte is the filter type of the first row, and PNG defines 0 to 4. The
             // change is made before compression, so the Adler-32 covers it and matches.
             raw[0] = 5;
             return withImageData(rgb, zlibStream(raw));
         },
         undecodable},
        {"no IEND",
         [] {
             std::string png = rgbPNG();
             return png.substr(0, chunkOffset(png, "IEND"));
         },
         undecodable},

        // Sound images of every kind.
        {"RGB", rgbPNG, "40x30"},
        {"1x1 grey",
         [] {
             return encodePNG({1, 1, 8, 0});
         },
         "1x1"},
        {"interlaced RGB",
         [] {
             return encodePNG({37, 23, 8, 2, true});
         },
         "37x23"},
        {"interlaced 1x1",
         [] {
             // Only the first of the seven interlace passes has a pixel.
             return encodePNG({1, 1, 8, 6, true});
         },
         "1x1"},
        {"interlaced 3x2 with empty passes",
         [] {
             // Passes 2, 3 and 5 start beyond the image and have no rows, not even filter bytes.
             // Passes 1, 4, 6 and 7 hold 1 + 1 + 1 + 3 = 6 pixels.
             return encodePNG({3, 2, 8, 0, true});
         },
         "3x2"},
        {"interlaced 16-bit grey",
         [] {
             return encodePNG({9, 17, 16, 0, true});
         },
         "9x17"},
        {"16-bit RGBA",
         [] {
             return encodePNG({33, 17, 16, 6});
         },
         "33x17"},
        {"8-bit palette",
         [] {
             return encodePNG({20, 10, 8, 3});
         },
         "20x10"},
        {"2-bit palette",
         [] {
             // 13 pixels of 2 bits are 26 bits, so each row takes 4 bytes and leaves 6 bits
             // unused.
             return encodePNG({13, 7, 2, 3});
         },
         "13x7"},
        {"1-bit grey",
         [] {
             return encodePNG({13, 7, 1, 0});
         },
         "13x7"},
        {"grey and alpha",
         [] {
             return encodePNG({5, 4, 8, 4});
         },
         "5x4"},
        {"image data split over several IDAT chunks",
         [] {
             const std::string zlib = zlibStream(scanlines(rgb));
             // The division rounds down; the last chunk takes the remainder, so no byte is lost.
             const std::size_t third = zlib.size() / 3;
             return pngSignature() + headerChunk(rgb) + pngChunk("IDAT", zlib.substr(0, third)) +
                    pngChunk("IDAT", zlib.substr(third, third)) +
                    pngChunk("IDAT", zlib.substr(2 * third)) + pngChunk("IEND", "");
         },
         "40x30"},
    };
    return table;
}

TEST(InspectPNG, JudgesEveryFixture) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the name tells
    // which one failed.
    for (const auto& c : cases()) EXPECT_EQ(outcomeOf(c.png()), c.expected) << c.name;
}

// What ImageCheck answers when the bytes arrive in pieces, written into the
// buffer only after the check has started, as chunks are in the host.
std::string arrivingOutcomeOf(ImageCheck& check, const std::string& png, std::size_t piece) {
    // Has its full size from the start and is not resized later, which would move the bytes under
    // a running check.
    std::vector<unsigned char> buffer(png.size());
    check.start(buffer);
    for (std::size_t done = 0; done < png.size();) {
        const std::size_t next = std::min(png.size(), done + piece);
        std::memcpy(buffer.data() + done, png.data() + done, next - done);
        // Told after the copy, and as a total from the start rather than the size of the piece.
        // With 73 bytes in pieces of 5, the last call says 73, not 75 or 3.
        check.arrived(next);
        done = next;
    }
    // A fault may lie in an early piece, but the pieces keep coming and the refusal is taken from
    // finish().
    try {
        const auto [width, height] = check.finish();
        return std::to_string(width) + "x" + std::to_string(height);
    } catch (const BridgeError& refusal) {
        return refusal.message;
    }
}

TEST(InspectPNG, ImagesCheckedWhileTheyArriveGetTheWholeBytesAnswer) {
    ImageCheck check;  // one for all, as a transfer reuses it
    for (const auto& c : cases()) {
        const std::string png = c.png();
        // Pieces that split chunk frames anywhere, and one piece for all.
        for (const std::size_t piece : {std::size_t{5}, png.size() / 7 + 3, png.size()})
            EXPECT_EQ(arrivingOutcomeOf(check, png, std::max<std::size_t>(piece, 1)), c.expected)
                << c.name << ", in pieces of " << piece;
    }
}

TEST(InspectPNG, ACheckCalledOffWhileWaitingEndsAndTheNextImageIsJudgedAfresh) {
    const std::string png = rgbPNG();
    std::vector<unsigned char> buffer(png.begin(), png.end());
    // Declared after the buffer and so destroyed before it: the check left unfinished at the end
    // of the test is called off while its bytes still exist.
    ImageCheck check;
    check.start(buffer);
    // The buffer already holds the whole image, but only half is announced, and the check has to
    // go by the announced count.
    check.arrived(png.size() / 2);  // waits inside the image data for the rest
    check.cancel();
    EXPECT_EQ(arrivingOutcomeOf(check, png, 64), "40x30");
    check.start(buffer);  // the owner's destructor calls off an unfinished check
}

TEST(InspectPNG, PixelLimitsAreExact) {
    EXPECT_TRUE(pixelSizeAllowed(4000, 4000));
    EXPECT_FALSE(pixelSizeAllowed(4000, 4001));
    EXPECT_TRUE(pixelSizeAllowed(16384, 976));
    // Both sides are allowed, so the product alone decides: 16384 * 977 = 16,007,168.
    EXPECT_FALSE(pixelSizeAllowed(16384, 977));
    EXPECT_FALSE(pixelSizeAllowed(16385, 1));
    EXPECT_FALSE(pixelSizeAllowed(0, 1));
    EXPECT_FALSE(pixelSizeAllowed(1, 0));
    // Products that overflow 32 bits must not wrap into the allowed range.
    EXPECT_FALSE(pixelSizeAllowed(65'536, 65'536));
    // In 32 bits this product would wrap to 1 and the one above to 0.
    EXPECT_FALSE(pixelSizeAllowed(4'294'967'295u, 4'294'967'295u));
}

}  // namespace
}  // namespace lumensnap::host
