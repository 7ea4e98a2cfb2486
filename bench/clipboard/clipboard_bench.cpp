// Time from the clipboard write to a verified read-back, as "commit" does it:
// a new holder takes CLIPBOARD and reports ownership, then the list is read
// back as text/uri-list through a connection of its own and compared. Each
// repetition is one run; the median over the repetitions is the figure.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "host/clipboard/holder_main.h"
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
