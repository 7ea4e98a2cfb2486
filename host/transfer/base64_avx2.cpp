#include "host/transfer/base64_avx2.h"

#include <immintrin.h>

#include <cstdint>

namespace lumensnap::host {

// Classifies every character by its two nibbles (one table look-up each): a
// character is in the alphabet exactly when the two class masks share no bit.
// The high nibble, corrected for "/", then picks the offset that turns the
// character into its six bits. The sextets are packed to 24 bytes a block.
__attribute__((target("avx2"))) std::size_t decodeBase64BlocksAVX2(std::string_view text,
                                                                   unsigned char* out) {
    constexpr std::size_t block = 32;
    if (text.size() < block + 4) return 0;
    const std::size_t blocks = (text.size() - 4) / block;

    const __m256i lowClass =
        _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1a,
                         0x1b, 0x1b, 0x1b, 0x1a, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                         0x11, 0x11, 0x13, 0x1a, 0x1b, 0x1b, 0x1b, 0x1a);
    const __m256i highClass =
        _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i offsets =
        _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                         -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    const __m256i slash = _mm256_set1_epi8('/');
    const __m256i pairWeights = _mm256_set1_epi32(0x01400140);
    const __m256i quadWeights = _mm256_set1_epi32(0x00011000);
    // Each 32-bit lane holds its three bytes in its low part, highest first.
    const __m256i byteOrder =
        _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4,
                         10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i gather = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);

    // Foreign characters are gathered over all blocks and judged once.
    __m256i foreign = _mm256_setzero_si256();
    const char* in = text.data();
    for (std::size_t i = 0; i < blocks; ++i, in += block, out += 24) {
        const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        const __m256i high = _mm256_and_si256(_mm256_srli_epi32(chars, 4), nibble);
        const __m256i low = _mm256_and_si256(chars, nibble);
        foreign = _mm256_or_si256(foreign, _mm256_and_si256(_mm256_shuffle_epi8(lowClass, low),
                                                            _mm256_shuffle_epi8(highClass, high)));
        const __m256i isSlash = _mm256_cmpeq_epi8(chars, slash);
        const __m256i sextets =
            _mm256_add_epi8(chars, _mm256_shuffle_epi8(offsets, _mm256_add_epi8(isSlash, high)));
        const __m256i pairs = _mm256_maddubs_epi16(sextets, pairWeights);
        const __m256i quads = _mm256_madd_epi16(pairs, quadWeights);
        const __m256i bytes =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(quads, byteOrder), gather);
        // Exactly 24 bytes: the room after them may belong to nobody.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(bytes, 1));
    }
    if (!_mm256_testz_si256(foreign, foreign)) return notDecoded;
    return blocks * block;
}

}  // namespace lumensnap::host
