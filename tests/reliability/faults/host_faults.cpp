// The host started with RLIMIT_FSIZE at every size up to its largest file, SIGXFSZ ignored, so
// that each of its writes fails in turn: the first image, the second, the completion record.
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/host/transfer/png_fixture.h"
#include "tests/reliability/faults/fault_cases.h"
#include "tests/reliability/support/batch_script.h"
#include "tests/reliability/support/holders.h"
#include "tests/support/host_process.h"
#include "tests/support/stored_images.h"

namespace lumensnap::reliability {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::string cannotSave = "Could not save private PNG.";

// Starts the host with the soft file-size limit; the campaign's own limit is put back at once.
// The ignored SIGXFSZ is inherited through exec, so a write past the limit fails with EFBIG.
std::unique_ptr<testing::HostProcess> hostWithLimit(const fs::path& home, rlim_t limit) {
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    testing::HostProcess::Options options;
    options.home = home;
    auto host = std::make_unique<testing::HostProcess>(options);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    return host;
}

// Names in a folder, for the leftovers check.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(folder, missing))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

void runHostFaults(Campaign& campaign) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Sizes that grow in the order of the writes: image 1, image 2, then the record.
    const std::vector<std::string> pngs{testing::encodePNG({1, 1}), testing::pngOfSize(82)};
    const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";

    // One unlimited run gives the record's size.
    std::size_t recordSize = 0;
    {
        testing::TemporaryHome home;
        testing::HostProcess::Options options;
        options.home = home.path();
        testing::HostProcess host(options);
        for (const auto& message : batchMessages(id, pngs)) {
            const auto reply = host.request(message);
            if (message["op"] == "commit") recordSize = reply.dump().size();
        }
        host.wait();
        endHolders(home.path());
    }
    const std::vector<std::size_t> sizes{pngs[0].size(), pngs[1].size(), recordSize};
    campaign.observe("host writes per batch", 3);

    std::vector<rlim_t> limits;
    if (campaign.isLong()) {
        for (rlim_t limit = 0; limit <= recordSize + 1; ++limit) limits.push_back(limit);
    } else {
        for (const std::size_t size : sizes)
            limits.insert(limits.end(), {size / 2, size - 1, size});
        limits.push_back(0);
    }

    for (const rlim_t limit : limits) {
        campaign.tried();
        const std::string trial = "host, file size limit " + std::to_string(limit);
        testing::TemporaryHome home;
        const fs::path root = home.cacheRoot();
        auto host = hostWithLimit(home.path(), limit);
        // The first write that does not fit fails; the record does not fail the commit.
        std::size_t failing = 0;
        while (failing < sizes.size() && sizes[failing] <= limit) ++failing;
        std::string refusal;
        json commitReply;
        for (const auto& message : batchMessages(id, pngs)) {
            const auto reply = host->request(message);
            if (!reply.value("ok", false)) {
                refusal = reply.value("error", reply.dump());
                break;
            }
            if (message["op"] == "commit") commitReply = reply;
        }
        const int status = host->wait();
        // A committed batch left a clipboard holder serving this trial's home.
        endHolders(home.path());
        const std::string expected = failing < 2 ? cannotSave : "";
        campaign.expect(refusal == expected && status == 0, "wrong replies",
                        trial + ": \"" + refusal + "\", status " + std::to_string(status));
        if (failing < 2) {
            campaign.observe(failing == 0 ? "host: first image write failed"
                                          : "host: second image write failed");
            campaign.expect(namesIn(root) == std::vector<std::string>{".lock"}, "files left behind",
                            trial + ": the cache holds more than its lock");
            continue;
        }
        const fs::path batch = root / ("batch-" + id);
        std::vector<std::string> images;
        try {
            images = testing::imageNamesIn(batch, 2);
        } catch (const std::exception& error) {
            campaign.expect(false, "files left behind", trial + ": " + error.what());
            continue;
        }
        auto wanted = images;
        if (failing == 3) wanted.push_back("complete.json");
        std::sort(wanted.begin(), wanted.end());
        campaign.observe(failing == 2 ? "host: record write failed" : "host: nothing failed");
        campaign.expect(namesIn(batch) == wanted, "files left behind",
                        trial + ": the batch holds other files than its images and record");
        campaign.expect(testing::readFile(batch / images[0]) == pngs[0] &&
                            testing::readFile(batch / images[1]) == pngs[1] &&
                            (failing == 2 || json::parse(testing::readFile(
                                                 batch / "complete.json")) == commitReply),
                        "damaged files", trial);
    }
}

}  // namespace lumensnap::reliability
