// Time from the clipboard write to a verified read-back, as "commit" does it:
// a new holder takes CLIPBOARD and reports ownership, then the list is read
// back as text/uri-list through a connection of its own and compared. Then the
// time to serve a whole batch as text/html to another program, beside making
// the same HTML without the clipboard and the floor of reading the files and
// base64-encoding them. Each repetition is one run; the median over the
// repetitions is the figure.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host/clipboard/holder_main.h"
#include "host/clipboard/selection_contents.h"
#include "host/clipboard/target_reader.h"
#include "host/clipboard/x11/x11_clipboard.h"
#include "host/clipboard/x11/x_connection.h"
#include "host/storage/image_names.h"
#include "layout/platform_layout.h"

namespace {

using lumensnap::host::X11Clipboard;
using lumensnap::host::XConnection;

// A committed batch's files as the layout places and names them.
std::vector<std::filesystem::path> batchFiles(int count) {
    const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const std::filesystem::path batch = std::filesystem::path("/home/someone") /
                                        lumensnap::layout::cacheBase.fallback /
                                        lumensnap::layout::cacheRootInBase / ("batch-" + id);
    const auto began = lumensnap::host::localTimeAt(std::time(nullptr));
    std::vector<std::filesystem::path> files;
    for (int i = 1; i <= count; ++i)
        files.push_back(batch / lumensnap::host::imageFileName(began, id, i));
    return files;
}

void WriteToVerifiedReadBack(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X display: run under tests/with-display");
        return;
    }
    // Keeps the server from resetting between holders, as a desktop would.
    static XConnection keeper(XConnection::Clock::now() + std::chrono::seconds(5));
    const auto files = batchFiles(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        X11Clipboard clipboard;  // a fresh host's clipboard: nothing of its own yet
        clipboard.clear();
        if (!clipboard.writeFileURLs(files) || clipboard.readFileURLs() != files) {
            state.SkipWithError("the clipboard did not read back what was written");
            break;
        }
        state.PauseTiming();
        // The next holder would end this one anyway; ending it here keeps
        // holders from piling up if a run is cut short.
        clipboard.clear();
        state.ResumeTiming();
    }
    state.counters["files"] = static_cast<double>(files.size());
}

BENCHMARK(WriteToVerifiedReadBack)
    ->Arg(1)
    ->Arg(3)
    ->Arg(40)
    ->Iterations(1)
    ->Repetitions(50)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A full batch as the host may store it: 40 files of 2 MiB (80 MiB), bytes that
// do not compress, written once into a folder removed at exit.
const std::vector<std::filesystem::path>& fullBatch() {
    static const auto files = [] {
        char name[] = "/tmp/clipboard-bench-XXXXXX";
        if (!::mkdtemp(name)) std::abort();
        static const std::filesystem::path folder = name;
        std::atexit([] { std::filesystem::remove_all(folder); });
        std::mt19937_64 random(1);
        std::vector<std::filesystem::path> made;
        std::string bytes(2u << 20, '\0');
        for (int i = 1; i <= 40; ++i) {
            for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
                const auto value = random();
                std::memcpy(bytes.data() + at, &value, 8);
            }
            made.push_back(folder / (std::to_string(i) + ".png"));
            std::ofstream(made.back(), std::ios::binary) << bytes;
        }
        return made;
    }();
    return files;
}

std::uint64_t batchBytes() {
    std::uint64_t total = 0;
    for (const auto& file : fullBatch()) total += std::filesystem::file_size(file);
    return total;
}

// The floor: each file read whole and base64-encoded, nothing around it.
void ReadAndEncodeBatch(benchmark::State& state) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes, text;
    for (auto _ : state) {
        for (const auto& file : fullBatch()) {
            std::ifstream in(file, std::ios::binary);
            bytes.resize(std::filesystem::file_size(file));
            in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            text.resize((bytes.size() + 2) / 3 * 4);
            std::size_t i = 0, o = 0;
            for (; i + 3 <= bytes.size(); i += 3, o += 4) {
                const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + i);
                const std::uint32_t group = (b[0] << 16) | (b[1] << 8) | b[2];
                text[o] = alphabet[group >> 18];
                text[o + 1] = alphabet[(group >> 12) & 63];
                text[o + 2] = alphabet[(group >> 6) & 63];
                text[o + 3] = alphabet[group & 63];
            }
            benchmark::DoNotOptimize(text.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * batchBytes()));
}

// The holder's own making of the HTML from the files, without the clipboard.
void MakeBatchHTML(benchmark::State& state) {
    lumensnap::host::SelectionContents contents;
    contents.files = fullBatch();
    std::vector<char> piece(256 * 1024);
    for (auto _ : state) {
        const auto reader = lumensnap::host::openTarget(contents, "text/html");
        while (reader->read(piece) > 0) benchmark::DoNotOptimize(piece.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * batchBytes()));
}

// xclip reading the whole batch as text/html from a holder, in steps (INCR).
void ServeBatchHTML(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X display: run under tests/with-display");
        return;
    }
    static XConnection keeper(XConnection::Clock::now() + std::chrono::seconds(5));
    X11Clipboard clipboard;
    if (!clipboard.writeFileURLs(fullBatch())) {
        state.SkipWithError("the clipboard could not be written");
        return;
    }
    for (auto _ : state) {
        if (std::system("xclip -selection clipboard -o -t text/html > /dev/null") != 0) {
            state.SkipWithError("xclip could not read text/html");
            break;
        }
    }
    clipboard.clear();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * batchBytes()));
}

BENCHMARK(ReadAndEncodeBatch)
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(MakeBatchHTML)
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ServeBatchHTML)
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The clipboard holder is this program started afresh, so it must answer as one.
int main(int argc, char** argv) {
    if (lumensnap::host::isHolderInvocation(argc, argv))
        return lumensnap::host::runClipboardHolder();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
