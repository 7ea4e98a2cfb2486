// The two kernels a batch runs over every byte it receives: base64 decoding of
// the chunks and the PNG inspection of each image, on a 2560x1600 screenshot.
#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/kernels/screenshot.h"
#include "host/png/png_validation.h"
#include "host/transfer/base64.h"

namespace {

using namespace lumensnap;

const std::string& screenshot() {
    static const std::string png = bench::screenshotPNG(2560, 1600);
    return png;
}

std::string base64Of(const std::string& bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    text.resize(std::size_t(length));
    return text;
}

void inspectScreenshot(benchmark::State& state) {
    const std::string& png = screenshot();
    const std::span bytes(reinterpret_cast<const unsigned char*>(png.data()), png.size());
    for (auto _ : state) benchmark::DoNotOptimize(host::inspectPNG(bytes));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(png.size()));
    state.counters["png_bytes"] = double(png.size());
    state.counters["pixels"] = benchmark::Counter(2560.0 * 1600.0 * double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(inspectScreenshot)->Unit(benchmark::kMillisecond);

// As the host does it: chunks of 131,072 characters decoded one after another
// into one reused image buffer. Bytes processed are the base64 characters.
void decodeScreenshotChunks(benchmark::State& state) {
    const std::string& png = screenshot();
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < png.size(); at += 98'304)
        chunks.push_back(base64Of(png.substr(at, 98'304)));
    std::size_t characters = 0;
    for (const auto& chunk : chunks) characters += chunk.size();
    std::vector<unsigned char> image(png.size());

    for (auto _ : state) {
        std::size_t at = 0;
        for (const auto& chunk : chunks) {
            if (!host::decodeBase64(chunk, image.data() + at)) state.SkipWithError("refused");
            at += *host::base64DecodedSize(chunk);
        }
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    if (std::string(image.begin(), image.end()) != png) state.SkipWithError("decoded wrongly");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(characters));
}
BENCHMARK(decodeScreenshotChunks)->Unit(benchmark::kMicrosecond);

}  // namespace
