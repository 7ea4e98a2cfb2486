// `make bench`: each batch through the built host in a fresh HOME (under the
// X server that tests/with-display provides), in turn with the true floor and
// the single-threaded limit (batch_floor), and with --libpng also a host that
// decodes with libpng; the medians of the runs in one table with the load
// average, then the goals: host wall time at most 1.25 times the floor on A
// and 1.3 times on B and C, peak memory under 24 MiB.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/batch/process_run.h"
#include "host/common/limits.h"

namespace {

using lumensnap::bench::RunCost;
using lumensnap::bench::runMeasured;
namespace fs = std::filesystem;

constexpr double memoryGoalMiB = 24.0;

struct Batch {
    std::string name;
    fs::path file;
    std::size_t messages = 0;
    std::size_t pngs = 0;
    std::uint64_t pngBytes = 0;
};

std::uint32_t littleEndian(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}

std::vector<std::string> framesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> frames;
    for (std::size_t at = 0; at + 4 <= bytes.size();) {
        const std::uint32_t length =
            littleEndian(reinterpret_cast<const unsigned char*>(&bytes[at]));
        frames.push_back(bytes.substr(at + 4, length));
        at += 4 + length;
    }
    return frames;
}

Batch describe(const std::string& name, const fs::path& file) {
    Batch batch{name, file};
    for (const auto& frame : framesOf(file)) {
        ++batch.messages;
        const auto message = nlohmann::json::parse(frame);
        if (message["op"] == "image") {
            ++batch.pngs;
            batch.pngBytes += message["bytes"].get<std::uint64_t>();
        }
    }
    return batch;
}

// Every message answered, every answer "ok": true; the batch was committed.
bool everyReplyOK(const fs::path& replies, std::size_t messages) {
    const auto frames = framesOf(replies);
    if (frames.size() != messages) return false;
    return std::all_of(frames.begin(), frames.end(), [](const std::string& frame) {
        const auto reply = nlohmann::json::parse(frame, nullptr, false);
        return reply.is_object() && reply.value("ok", false) == true;
    });
}

// A fresh private home with Library/Caches, as a user's.
fs::path freshHome() {
    char pattern[] = "/tmp/lumensnap-bench-home-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    const fs::path home = pattern;
    fs::create_directories(home / "Library/Caches");
    ::chmod((home / "Library").c_str(), 0700);
    ::chmod((home / "Library/Caches").c_str(), 0700);
    return home;
}

RunCost runHost(const fs::path& host, const Batch& batch, const fs::path& scratch) {
    const fs::path home = freshHome();
    const fs::path replies = scratch / "replies";
    const RunCost cost =
        runMeasured(host, {lumensnap::host::allowedOrigin}, batch.file, replies, {{"HOME", home}});
    fs::remove_all(home);
    if (cost.exitStatus != 0 || !everyReplyOK(replies, batch.messages))
        throw std::runtime_error(host.filename().string() + " did not take batch " + batch.name);
    return cost;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Medians {
    double wall, cpu, rss;
};
Medians mediansOf(const std::vector<RunCost>& runs) {
    std::vector<double> wall, cpu, rss;
    for (const auto& r : runs) {
        wall.push_back(r.wallSeconds);
        cpu.push_back(r.cpuSeconds);
        rss.push_back(r.peakRSSMiB);
    }
    return {median(wall), median(cpu), median(rss)};
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    in >> one >> five >> fifteen;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
    return text;
}

RunCost runFloor(const Batch& batch) {
    const RunCost cost = runMeasured(LUMENSNAP_BATCH_FLOOR, {}, batch.file, "/dev/null", {});
    if (cost.exitStatus != 0) throw std::runtime_error("the floor failed on " + batch.name);
    return cost;
}

RunCost runLimit(const Batch& batch) {
    const fs::path folder = freshHome();
    const RunCost cost = runMeasured(LUMENSNAP_BATCH_FLOOR, {"--limit", folder.string()},
                                     batch.file, "/dev/null", {});
    fs::remove_all(folder);
    if (cost.exitStatus != 0) throw std::runtime_error("the limit failed on " + batch.name);
    return cost;
}

// The host's goal against the true floor: batch A's many mid-sized images
// leave least to hide behind.
double timeGoalOf(const std::string& batch) {
    return batch == "A" ? 1.25 : 1.3;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    fs::path folder = "bench-batches";
    std::string only = "ABC";
    bool withLibpng = false;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--runs") && hasValue)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--batches") && hasValue)
            folder = argv[++i];
        else if (!std::strcmp(argv[i], "--only") && hasValue)
            only = argv[++i];
        else if (!std::strcmp(argv[i], "--libpng"))
            withLibpng = true;
    }
    try {
        fs::create_directories(folder);
        std::vector<Batch> batches;
        for (const char name : only) {
            const fs::path file = folder / (std::string(1, name) + ".batch");
            if (!fs::exists(file)) {
                std::fprintf(stderr, "generating %s ...\n", file.c_str());
                const RunCost made =
                    runMeasured(LUMENSNAP_BATCH_GENERATOR, {folder.string(), std::string(1, name)},
                                "/dev/null", "/dev/null");
                if (made.exitStatus != 0) throw std::runtime_error("cannot generate the batches");
            }
            batches.push_back(describe(std::string(1, name), file));
        }

        const fs::path scratch = fs::temp_directory_path() / "lumensnap-bench-scratch";
        fs::create_directories(scratch);
        bool goalsMet = true;
        const std::string loadBefore = loadAverage();
        std::printf(
            "| Batch | PNGs | PNG MB | Floor wall s | Limit wall s | Host wall s | Host/floor "
            "| Limit/floor | Host/limit | Floor CPU s | Limit CPU s | Host CPU s | Host/floor CPU "
            "| Host peak MiB | Floor peak MiB |%s\n",
            withLibpng ? " libpng host wall s | libpng/host |" : "");
        std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|%s\n",
                    withLibpng ? "---|---|" : "");
        for (const auto& batch : batches) {
            std::vector<RunCost> floor, limit, host, libpng;
            for (int run = 0; run < runs; ++run) {
                std::fprintf(stderr, "%s run %d/%d\n", batch.name.c_str(), run + 1, runs);
                // A rotating order, so that no program always follows the same one.
                for (int turn = 0; turn < 3; ++turn) {
                    switch ((run + turn) % 3) {
                        case 0:
                            floor.push_back(runFloor(batch));
                            break;
                        case 1:
                            limit.push_back(runLimit(batch));
                            break;
                        default:
                            host.push_back(runHost(LUMENSNAP_BUILT_HOST, batch, scratch));
                    }
                }
                if (withLibpng) libpng.push_back(runHost(LUMENSNAP_LIBPNG_HOST, batch, scratch));
            }
            const Medians f = mediansOf(floor), m = mediansOf(limit), h = mediansOf(host);
            std::printf(
                "| %s | %zu | %.1f | %.3f | %.3f | %.3f | %.2f | %.2f | %.2f | %.3f | %.3f | %.3f "
                "| %.2f | %.1f | %.1f |",
                batch.name.c_str(), batch.pngs, double(batch.pngBytes) / 1e6, f.wall, m.wall,
                h.wall, h.wall / f.wall, m.wall / f.wall, h.wall / m.wall, f.cpu, m.cpu, h.cpu,
                h.cpu / f.cpu, h.rss, f.rss);
            if (withLibpng) {
                const Medians l = mediansOf(libpng);
                std::printf(" %.3f | %.2f |", l.wall, l.wall / h.wall);
            }
            std::printf("\n");
            std::fflush(stdout);
            goalsMet =
                goalsMet && h.wall <= timeGoalOf(batch.name) * f.wall && h.rss < memoryGoalMiB;
        }
        fs::remove_all(scratch);
        std::printf("\nLoad average (1, 5, 15 min): %s before, %s after; %ld processors\n",
                    loadBefore.c_str(), loadAverage().c_str(), ::sysconf(_SC_NPROCESSORS_ONLN));
        std::printf(
            "Goals (host wall <= 1.25 x floor on A and 1.3 x on B and C, host peak < %.0f MiB): "
            "%s\n",
            memoryGoalMiB, goalsMet ? "met" : "NOT met");
        return goalsMet ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "batch_bench: %s\n", error.what());
        return 2;
    }
}
