#include "tests/process/commit/host_commit.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "host/clipboard/uri_list.h"
#include "tests/host/transfer/png_fixture.h"
#include "tests/support/host_process.h"

namespace lumensnap::testing {

namespace {

// The most a chunk carries: 131,072 characters of base64.
constexpr std::size_t chunkBytes = 98'304;

void expectOK(const nlohmann::json& reply, const char* step) {
    if (reply != nlohmann::json{{"ok", true}})
        throw std::runtime_error(std::string(step) + " refused: " + reply.dump());
}

}  // namespace

std::string numberedBatchID(int n) {
    char id[40];
    std::snprintf(id, sizeof id, "0f8fad5b-d9cb-469f-a165-%012d", n);
    return id;
}

nlohmann::json commitThroughHost(const std::filesystem::path& home, const std::string& batchID,
                                 const std::vector<std::string>& pngs,
                                 const std::vector<std::string>& environment, bool keepDisplay) {
    HostProcess::Options options;
    options.home = home;
    options.keepDisplay = keepDisplay;
    options.environment = environment;
    HostProcess host(options);
    expectOK(host.request({{"op", "begin"}, {"v", 1}, {"batch", batchID}, {"count", pngs.size()}}),
             "begin");
    for (std::size_t i = 0; i < pngs.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        expectOK(host.request({{"op", "image"},
                               {"v", 1},
                               {"index", index},
                               {"bytes", pngs[i].size()},
                               {"mime", "image/png"}}),
                 "image");
        for (std::size_t offset = 0; offset < pngs[i].size(); offset += chunkBytes)
            expectOK(host.request(
                         {{"op", "chunk"},
                          {"v", 1},
                          {"index", index},
                          {"offset", offset},
                          {"data", base64(std::string_view(pngs[i]).substr(offset, chunkBytes))}}),
                     "chunk");
        expectOK(host.request({{"op", "endImage"}, {"v", 1}, {"index", index}}), "endImage");
    }
    const auto reply = host.request({{"op", "commit"}, {"v", 1}});
    if (host.wait() != 0) throw std::runtime_error("the host did not exit with status 0");
    return reply;
}

long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

std::vector<std::filesystem::path> filesOfURIList(const std::string& text) {
    auto files = host::parseURIList(text);
    return files ? *files : std::vector<std::filesystem::path>{};
}

}  // namespace lumensnap::testing
