#include "host/png/adler32.h"

#include <immintrin.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>

namespace lumensnap::host {

namespace {

constexpr std::uint32_t modulus = 65521;
// The most bytes whose sums cannot overflow 32 bits before they are reduced
// (zlib's NMAX), rounded down to whole 32-byte blocks.
constexpr std::size_t blockRun = 5552 / 32 * 32;

std::uint32_t horizontalSum(__m256i lanes) __attribute__((target("avx2")));
std::uint32_t horizontalSum(__m256i lanes) {
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4e));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xb1));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum));
}

// Over each block of 32 bytes, a grows by their sum and b by 32 times the a
// before the block plus the bytes weighted 32 down to 1. The byte sums come
// from sad against zero, the weighted sums from maddubs then madd; the 32 x a
// terms are gathered in prior and multiplied once per run.
__attribute__((target("avx2"))) std::uint32_t adler32AVX2(std::uint32_t adler,
                                                          const unsigned char* bytes,
                                                          std::size_t count) {
    std::uint32_t a = adler & 0xffff;
    std::uint32_t b = adler >> 16;
    const __m256i weights =
        _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                         13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i zero = _mm256_setzero_si256();
    while (count >= 32) {
        std::size_t run = std::min(count, blockRun) / 32 * 32;
        count -= run;
        __m256i sums = _mm256_setr_epi32(static_cast<int>(a), 0, 0, 0, 0, 0, 0, 0);
        __m256i weighted = _mm256_setr_epi32(static_cast<int>(b), 0, 0, 0, 0, 0, 0, 0);
        __m256i prior = zero;
        for (; run > 0; run -= 32, bytes += 32) {
            const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
            prior = _mm256_add_epi32(prior, sums);
            sums = _mm256_add_epi32(sums, _mm256_sad_epu8(block, zero));
            weighted = _mm256_add_epi32(
                weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(block, weights), ones));
        }
        weighted = _mm256_add_epi32(weighted, _mm256_slli_epi32(prior, 5));
        a = horizontalSum(sums) % modulus;
        b = horizontalSum(weighted) % modulus;
    }
    return adler32Scalar(b << 16 | a, bytes, count);
}

}  // namespace

std::uint32_t adler32Scalar(std::uint32_t adler, const unsigned char* bytes, std::size_t count) {
    std::uint32_t a = adler & 0xffff;
    std::uint32_t b = adler >> 16;
    while (count > 0) {
        const std::size_t run = std::min<std::size_t>(count, 5552);
        count -= run;
        for (const unsigned char* end = bytes + run; bytes < end; ++bytes) {
            a += *bytes;
            b += a;
        }
        a %= modulus;
        b %= modulus;
    }
    return b << 16 | a;
}

std::uint32_t adler32(std::uint32_t adler, const unsigned char* bytes, std::size_t count) {
    static const bool vectors = __builtin_cpu_supports("avx2");
    return vectors ? adler32AVX2(adler, bytes, count) : isal_adler32(adler, bytes, count);
}

}  // namespace lumensnap::host
