// Soak: batch after batch through the built host under an X server, one host process per
// batch as the browser starts them, with time passing ten minutes per batch (batch folders
// aged with utimensat) so that the cache fills up to its ceiling and expired batches make
// room again. The hosts' open descriptors and peak memory stay flat, the cache never exceeds
// its ceiling, every refusal for a full cache is the right one, and exactly one clipboard
// holder is alive at the end.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "host/common/system_calls.h"
#include "host/storage/usage.h"
#include "tests/host/transfer/png_fixture.h"
#include "tests/reliability/support/ageing.h"
#include "tests/reliability/support/batch_script.h"
#include "tests/reliability/support/campaign.h"
#include "tests/reliability/support/holders.h"
#include "tests/support/host_process.h"
#include "tests/support/sanitizer_build.h"

namespace lumensnap::reliability {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::int64_t ceiling = 268'435'456;
constexpr long minutesPerBatch = 10;
const std::string full =
    "Temporary storage is full. Remove old Lumensnap batches or wait for expiry.";
const std::string overLimit = "Image order or size limit failed.";

// One number from /proc/PID/status, in kB.
long statusField(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
    return -1;
}

long openDescriptors(pid_t pid) {
    std::error_code error;
    long count = 0;
    for ([[maybe_unused]] const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
        ++count;
    return count;
}

struct Sample {
    long descriptors = 0;
    long peakKB = 0;
};

}  // namespace

int soak(Campaign& campaign) {
    const int runs = campaign.runs(20, 500);
    // Long runs reach the 256 MiB ceiling after about 120 batches, before the first of them
    // expires after 144, and go on meeting it from then on.
    const std::size_t imageSize = campaign.isLong() ? 1'100'000 : 200'000;
    const std::vector<std::string> pngs{testing::pngOfSize(imageSize),
                                        testing::encodePNG({640, 400}),
                                        testing::pngOfSize(imageSize + 1'000)};
    testing::TemporaryHome home;
    const fs::path root = home.cacheRoot();
    testing::HostProcess::Options options;
    options.home = home.path();
    std::mt19937_64 random(campaign.seed());
    std::map<std::string, int> madeAt;  // batch folder name -> run
    std::vector<Sample> samples;
    std::int64_t largestCache = 0;
    std::size_t mostHolders = 0;

    for (int run = 0; run < runs; ++run) {
        campaign.tried();
        // Time passes: every batch is as old as the runs since it was made.
        std::int64_t expected = 0;
        for (const auto& [name, made] : madeAt) {
            const long seconds = (run - made) * minutesPerBatch * 60;
            age(root / name, seconds);
            if (seconds < 86'400) {
                for (const auto& entry : fs::directory_iterator(root / name))
                    expected += static_cast<std::int64_t>(fs::file_size(entry.path()));
            }
        }
        const std::string id = randomBatchID(random);
        testing::HostProcess host(options);
        std::int64_t used = expected;
        std::string refusal, wanted;
        for (const auto& message : batchMessages(id, pngs)) {
            const std::string op = message["op"];
            if (op == "begin" && used >= ceiling) wanted = full;
            if (op == "image" && wanted.empty() &&
                used + message["bytes"].get<std::int64_t>() > ceiling)
                wanted = overLimit;
            const auto reply = host.request(message);
            if (!reply.value("ok", false)) {
                refusal = reply.value("error", reply.dump());
                break;
            }
            if (op == "endImage")
                used += static_cast<std::int64_t>(pngs[message["index"].get<int>() - 1].size());
        }
        campaign.expect(
            refusal == wanted, "wrong replies",
            "run " + std::to_string(run) + ": \"" + refusal + "\", expected \"" + wanted + "\"");
        if (refusal.empty()) {
            madeAt["batch-" + id] = run;
            campaign.observe("batches committed");
        } else {
            campaign.observe("batches refused: \"" + refusal + "\"");
        }
        if (refusal.empty())
            samples.push_back({openDescriptors(host.pid()), statusField(host.pid(), "VmHWM")});
        campaign.expect(host.wait() == 0, "wrong replies",
                        "run " + std::to_string(run) + ": exit status");

        for (auto it = madeAt.begin(); it != madeAt.end();)
            it = fs::exists(root / it->first) ? std::next(it) : madeAt.erase(it);
        const host::FileDescriptor rootFolder(::open(root.c_str(), O_RDONLY | O_DIRECTORY));
        const std::int64_t cache = host::diskBytes(rootFolder.get());
        largestCache = std::max(largestCache, cache);
        campaign.expect(cache <= ceiling, "cache above its ceiling",
                        "run " + std::to_string(run) + ": " + std::to_string(cache) + " bytes");
        mostHolders = std::max(mostHolders, holdersFor(home.path()).size());
    }

    // Flat: the last tenth of the committed runs needs no more than the first tenth.
    if (samples.size() >= 10) {
        const std::size_t tenth = samples.size() / 10;
        auto largest = [&](std::size_t from, long Sample::*field) {
            long most = 0;
            for (std::size_t i = from; i < from + tenth; ++i)
                most = std::max(most, samples[i].*field);
            return most;
        };
        const long firstFDs = largest(0, &Sample::descriptors);
        const long lastFDs = largest(samples.size() - tenth, &Sample::descriptors);
        const long firstKB = largest(0, &Sample::peakKB);
        const long lastKB = largest(samples.size() - tenth, &Sample::peakKB);
        campaign.observe("open descriptors of a host, first tenth", firstFDs);
        campaign.observe("open descriptors of a host, last tenth", lastFDs);
        campaign.observe("peak memory of a host in kB, first tenth", firstKB);
        campaign.observe("peak memory of a host in kB, last tenth", lastKB);
        campaign.expect(
            lastFDs <= firstFDs, "growth",
            "descriptors " + std::to_string(firstFDs) + " -> " + std::to_string(lastFDs));
        // AddressSanitizer holds freed blocks in its quarantine, so a host's peak there grows
        // with the work it did (more batch folders to walk), not with what it keeps; leaks in
        // that build are LeakSanitizer's to find.
        if (!lumensnap::testing::addressSanitizerBuild)
            campaign.expect(lastKB <= firstKB + firstKB / 10, "growth",
                            "peak memory " + std::to_string(firstKB) + " kB -> " +
                                std::to_string(lastKB) + " kB");
    }
    campaign.observe("largest cache in MiB", largestCache >> 20);
    campaign.observe("most clipboard holders alive after a batch",
                     static_cast<std::int64_t>(mostHolders));
    // The last holder serves the last batch; every earlier one ends once it has lost the
    // clipboard, which a loaded machine may take a moment to tell it.
    std::size_t holders = holdersFor(home.path()).size();
    for (int wait = 0; wait < 50 && holders > 1; ++wait) {
        ::usleep(100'000);
        holders = holdersFor(home.path()).size();
    }
    campaign.expect(holders == 1, "holders alive at the end other than one",
                    std::to_string(holders));
    endHolders(home.path());
    return campaign.finish();
}

}  // namespace lumensnap::reliability

int main(int argc, char** argv) {
    using namespace lumensnap::reliability;
    Campaign campaign("soak", "batches in a row through the built host", argc, argv);
    for (const char* kind : {"wrong replies", "cache above its ceiling", "growth",
                             "holders alive at the end other than one"})
        campaign.watch(kind);
    if (!std::getenv("DISPLAY")) {
        std::cerr << "soak: needs an X display (run under tests/with-display)\n";
        return 1;
    }
    return soak(campaign);
}
