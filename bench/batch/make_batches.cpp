// Writes the benchmark's three batches into a folder, deterministically:
// A.batch (36 screenshots), B.batch (5 noisy photographs near 16 MiB) and
// C.batch (40 flat 16-bit images of 16,000,000 pixels).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>

#include "bench/batch/batch_file.h"
#include "bench/batch/batch_pictures.h"

namespace {

using namespace lumensnap::bench;

void make(const std::filesystem::path& folder, const char* name, const char* batchID, int count,
          const std::function<Bytes(std::uint32_t)>& picture) {
    std::vector<Bytes> pngs;
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) {
        pngs.push_back(picture(std::uint32_t(i + 1)));
        total += pngs.back().size();
    }
    writeBatchFile(folder / (std::string(name) + ".batch"), batchID, pngs);
    std::printf("%s: %d PNGs, %zu bytes, largest %zu\n", name, count, total,
                std::max_element(pngs.begin(), pngs.end(), [](const Bytes& a, const Bytes& b) {
                    return a.size() < b.size();
                })->size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER [A|B|C]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::string only = argc == 3 ? argv[2] : "";
    try {
        std::filesystem::create_directories(folder);
        if (only.empty() || only == "A")
            make(folder, "A", "a0000000-0000-4000-8000-00000000000a", 36, screenshotPNG);
        if (only.empty() || only == "B")
            make(folder, "B", "b0000000-0000-4000-8000-00000000000b", 5, noisyPhotoPNG);
        if (only.empty() || only == "C")
            make(folder, "C", "c0000000-0000-4000-8000-00000000000c", 40, flatDeepPNG);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
