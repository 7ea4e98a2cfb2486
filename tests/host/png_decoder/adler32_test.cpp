#include "host/png/adler32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

namespace lumensnap::host {
namespace {

// The vectorised sum, the plain one and zlib's agree on every length around the
// 32-byte blocks and the runs between reductions, at every alignment, from any
// starting sum, on random bytes and on bytes of 255 (the largest sums).
TEST(Adler32, AgreesWithZlibAtEveryBoundary) {
    std::mt19937 random(7);
    std::vector<unsigned char> noise(40'000);
    for (auto& byte : noise) byte = static_cast<unsigned char>(random());
    std::vector<unsigned char> full(40'000, 255);

    for (const auto* source : {&noise, &full})
        for (const std::size_t length :
             {0, 1, 31, 32, 33, 63, 5535, 5536, 5537, 5552, 5553, 11072, 11104, 16'621, 39'990})
            for (const std::size_t offset : {0, 1, 7})
                for (const std::uint32_t start : {1u, 0xfff0'fff0u, 0x0123'4567u}) {
                    const unsigned char* bytes = source->data() + offset;
                    const auto expected = static_cast<std::uint32_t>(
                        ::adler32(start, bytes, static_cast<uInt>(length)));
                    EXPECT_EQ(adler32(start, bytes, length), expected)
                        << length << " bytes at " << offset << " from " << start;
                    EXPECT_EQ(adler32Scalar(start, bytes, length), expected)
                        << length << " bytes at " << offset << " from " << start;
                }
}

}  // namespace
}  // namespace lumensnap::host
