// The ISA-L decoder against libpng: the same streams accepted with the same
// dimensions, and every difference on a damaged stream listed with the reason
// ours is the sound answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "crafted_streams.h"
#include "host/png/isal_decoder.h"
#include "host/png/libpng_decoder.h"
#include "png_corpus.h"
#include "png_mutations.h"

namespace lumensnap::testing {
namespace {

using host::PNGDecoding;
using host::PNGVerdict;

std::string describe(const PNGDecoding& d) {
    switch (d.verdict) {
        case PNGVerdict::decoded:
            return "decoded " + std::to_string(d.width) + "x" + std::to_string(d.height);
        case PNGVerdict::invalid:
            return "invalid";
        case PNGVerdict::undecodable:
            return "undecodable";
    }
    return "?";
}

// inspectPNG hands both decoders bytes of at least 33 that start with the signature.
bool reachesDecoder(const Bytes& png) {
    static const Bytes signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return png.size() >= 33 && std::equal(signature.begin(), signature.end(), png.begin());
}
PNGDecoding isal(const Bytes& png) {
    return reachesDecoder(png) ? host::decodeWithIsal(png) : PNGDecoding{PNGVerdict::invalid};
}
PNGDecoding libpng(const Bytes& png) {
    return reachesDecoder(png) ? host::decodeWithLibpng(png) : PNGDecoding{PNGVerdict::invalid};
}

// Where the two answer differently on purpose. kind is matched as a prefix
// ("after IEND" as a suffix); ours and theirs are the verdicts each gives.
struct IntendedDifference {
    std::string kind;
    PNGVerdict ours;
    PNGVerdict theirs;
    const char* reason;
};
const std::vector<IntendedDifference> intendedDifferences{
    {"after IEND", PNGVerdict::undecodable, PNGVerdict::decoded,
     "IEND ends a PNG. libpng stops reading there and ignores the rest, but the "
     "file would be stored with bytes that are no part of the image."},
    {"duplicated IEND", PNGVerdict::undecodable, PNGVerdict::decoded,
     "The second IEND lies after the first: bytes after the end, as above."},
    {"IEND with data", PNGVerdict::undecodable, PNGVerdict::decoded,
     "IEND is empty by definition; libpng only warns. Data there means the file is damaged."},
    {"PLTE after IHDR", PNGVerdict::invalid, PNGVerdict::decoded,
     "A grey image may not carry a palette; libpng ignores it with a warning. The file is "
     "malformed before its image data."},
    {"PLTE after the image data", PNGVerdict::undecodable, PNGVerdict::decoded,
     "A palette must come before the image data it colours; libpng drops it with a warning."},
    {"bad CRC on ", PNGVerdict::invalid, PNGVerdict::decoded,
     "Only ancillary chunks reach this: libpng discards an ancillary chunk whose CRC fails "
     "and reads on, but the stored file would keep the damaged chunk. Every CRC is checked."},
    {"flipped byte in ", PNGVerdict::invalid, PNGVerdict::decoded,
     "The flip lands in an ancillary chunk before the image data (tEXt, tRNS), whose CRC then "
     "fails: as above."},
    {"incomplete Huffman code", PNGVerdict::decoded, PNGVerdict::undecodable,
     "A dynamic block whose code leaves some codes unassigned but never uses them decodes to "
     "exactly the bytes its Adler-32 confirms. zlib refuses such a code set by its own rule, "
     "which RFC 1951 does not make; ISA-L decodes it. No encoder writes one."},
};

const IntendedDifference* listed(const std::string& kind) {
    for (const auto& difference : intendedDifferences) {
        const std::string& k = difference.kind;
        const bool suffix = k == "after IEND";
        if (suffix
                ? kind.size() >= k.size() && kind.compare(kind.size() - k.size(), k.size(), k) == 0
                : kind.compare(0, k.size(), k) == 0)
            return &difference;
    }
    return nullptr;
}

// Same verdict and dimensions, or a listed difference answered as listed.
void expectAlike(const std::string& kind, const std::string& where, const Bytes& png) {
    const PNGDecoding ours = isal(png), theirs = libpng(png);
    if (describe(ours) == describe(theirs)) return;
    const IntendedDifference* difference = listed(kind);
    EXPECT_TRUE(difference && difference->ours == ours.verdict &&
                difference->theirs == theirs.verdict)
        << kind << " (" << where << "): ours " << describe(ours) << ", libpng " << describe(theirs);
}

std::vector<PngRecipe> corpus() {
    std::vector<PngRecipe> recipes;
    const std::vector<std::pair<int, std::vector<int>>> types{
        {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes{{1, 1}, {2, 3},  {5, 1},
                                                                     {1, 9}, {17, 9}, {64, 33}};
    std::uint32_t seed = 1;
    for (const auto& [type, depths] : types)
        for (const int depth : depths)
            for (const bool interlaced : {false, true})
                for (const auto& [width, height] : sizes) {
                    PngRecipe recipe;
                    recipe.width = width;
                    recipe.height = height;
                    recipe.colourType = type;
                    recipe.bitDepth = depth;
                    recipe.interlaced = interlaced;
                    recipe.seed = seed++;
                    // zlib levels and IDAT splits (0: libpng's own) vary across the corpus.
                    recipe.level = std::vector<int>{0, 1, 6, 9}[seed % 4];
                    recipe.idatPiece = std::vector<std::size_t>{0, 1, 7, 100}[seed / 4 % 4];
                    // Palettes with and without tRNS, some of one entry; tRNS keys for grey and
                    // RGB.
                    recipe.transparency = (type == 0 || type == 2 || type == 3) && seed % 3 != 0;
                    if (type == 3 && seed % 5 == 0) recipe.paletteEntries = 1;
                    recipe.text = seed % 7 == 0;
                    recipes.push_back(recipe);
                }
    return recipes;
}

TEST(PngDecoderDifferential, CorpusDecodesAlikeWithTheSameDimensions) {
    for (const auto& recipe : corpus()) {
        const Bytes png = writePNG(recipe);
        const PNGDecoding ours = isal(png);
        EXPECT_EQ(describe(ours),
                  "decoded " + std::to_string(recipe.width) + "x" + std::to_string(recipe.height))
            << recipe.name();
        EXPECT_EQ(describe(ours), describe(libpng(png))) << recipe.name();
    }
}

// The host's limits in cheap forms: each side at 16384, the area at 16,000,000
// pixels, and the widest rows (16-bit RGBA, 32,000 bytes) over the largest area.
TEST(PngDecoderDifferential, ImagesAtTheLimitsDecodeAlike) {
    const std::vector<std::tuple<std::uint32_t, std::uint32_t, int, int, bool>> limits{
        {16384, 976, 0, 1, false},
        {976, 16384, 0, 1, true},
        {16384, 1, 0, 16, false},
        {1, 16384, 6, 16, true},
        {4000, 4000, 6, 16, false}};
    for (const auto& [width, height, type, depth, interlaced] : limits) {
        PngRecipe recipe;
        recipe.width = width;
        recipe.height = height;
        recipe.colourType = type;
        recipe.bitDepth = depth;
        recipe.interlaced = interlaced;
        recipe.flat = true;
        recipe.level = 1;
        const Bytes png = writePNG(recipe);
        EXPECT_EQ(describe(isal(png)),
                  "decoded " + std::to_string(width) + "x" + std::to_string(height))
            << recipe.name();
        EXPECT_EQ(describe(isal(png)), describe(libpng(png))) << recipe.name();
    }
}

// Flipped bytes, truncations, reordered, duplicated, removed and inserted
// chunks, bad CRCs, a bad Adler-32, trailing data and altered zlib headers.
TEST(PngDecoderDifferential, DamagedCopiesAreJudgedAlikeOrAsListed) {
    std::size_t mutants = 0;
    std::map<std::string, int> differing;
    for (const auto& recipe : corpus()) {
        if (recipe.idatPiece == 1 || recipe.seed % 4 != 0) continue;  // a quarter of the corpus
        const Bytes png = writePNG(recipe);
        forEachMutant(png, std::max<std::size_t>(1, png.size() / 300), [&](const Mutant& mutant) {
            ++mutants;
            expectAlike(mutant.kind, recipe.name() + ", " + mutant.where, mutant.bytes);
        });
    }
    EXPECT_GT(mutants, 5000u);
}

TEST(PngDecoderDifferential, HandMadeDeflateStreams) {
    // Refused by both: codes over-subscribed, a match before the first byte.
    EXPECT_EQ(describe(isal(onePixelPNG(oversubscribedCodeStream()))), "undecodable");
    EXPECT_EQ(describe(libpng(onePixelPNG(oversubscribedCodeStream()))), "undecodable");
    EXPECT_EQ(describe(isal(onePixelPNG(distanceBeforeStartStream()))), "undecodable");
    EXPECT_EQ(describe(libpng(onePixelPNG(distanceBeforeStartStream()))), "undecodable");
    // The listed difference, so that the list stays true.
    const Bytes incomplete = onePixelPNG(incompleteCodeStream());
    EXPECT_EQ(describe(isal(incomplete)), "decoded 1x1");
    expectAlike("incomplete Huffman code", "1x1", incomplete);
}

}  // namespace
}  // namespace lumensnap::testing
