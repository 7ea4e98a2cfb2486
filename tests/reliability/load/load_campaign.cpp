// Load: commit after commit through the built host while the machine is saturated (a busy loop
// on every processor and more, memory allocated and freed, X clients connecting and
// disconnecting), on an X server that resets whenever its last client leaves, and on a
// headless sway (Wayland data-control). Each commit replaces the last one's holder; each must
// answer ok, and another program must then read back exactly the files that were sent, in
// order and byte for byte.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/clipboard/clipboard_probe.h"
#include "tests/host/clipboard/headless_sway.h"
#include "tests/host/transfer/png_fixture.h"
#include "tests/process/commit/host_commit.h"
#include "tests/reliability/load/machine_load.h"
#include "tests/reliability/support/campaign.h"
#include "tests/support/host_process.h"

namespace lumensnap::reliability {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Session {
    std::string name;
    std::vector<std::string> environment;  // what the host is started with
    std::function<std::optional<std::string>()> readURIList;
};

void commitUnderLoad(Campaign& campaign, const Session& session, int commits) {
    testing::TemporaryHome home;
    const std::vector<std::string> pngs = {testing::encodePNG({64, 48}),
                                           testing::encodePNG({7, 5, 16, 6}),
                                           testing::encodePNG({300, 200})};
    // LUMENSNAP_LOAD_CALM=1 runs the same commits on a calm machine, for comparison.
    std::optional<MachineLoad> load;
    if (!std::getenv("LUMENSNAP_LOAD_CALM")) load.emplace();
    const auto start = Clock::now();
    int committed = 0;
    for (int i = 0; i < commits; ++i) {
        campaign.tried();
        const std::string at = session.name + " commit " + std::to_string(i);
        nlohmann::json reply;
        try {
            reply = testing::commitThroughHost(home.path(), testing::numberedBatchID(i), pngs,
                                               session.environment, false);
        } catch (const std::exception& error) {
            campaign.fail("failed commits", at + ": " + error.what());
            continue;
        }
        if (!campaign.expect(reply.value("ok", false), "failed commits", at + ": " + reply.dump()))
            continue;
        ++committed;
        const auto text = session.readURIList();
        const auto files = text ? testing::filesOfURIList(*text) : std::vector<fs::path>{};
        bool same = files.size() == pngs.size();
        for (std::size_t f = 0; same && f < files.size(); ++f)
            same = contentsOf(files[f]) == pngs[f];
        campaign.expect(same, "wrong read-backs", at + ": " + text.value_or("(nothing)"));
    }
    const auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
    campaign.observe(session.name + " commits answered ok", committed);
    campaign.observe(session.name + " milliseconds per batch",
                     static_cast<std::int64_t>(1000 * seconds / std::max(commits, 1)));
}

int run(Campaign& campaign) {
    const int commits = campaign.runs(15, 200);
    {
        testing::PrivateServer server;
        testing::DisplayVariable display(server.display.c_str());
        commitUnderLoad(campaign,
                        {"X11",
                         {"DISPLAY=" + server.display},
                         [] { return testing::xclipRead("text/uri-list"); }},
                        commits);
    }
    if (::geteuid() == 0 && testing::HeadlessSway::available()) {
        testing::HeadlessSway sway;
        commitUnderLoad(
            campaign,
            {"Wayland",
             {"WAYLAND_DISPLAY=" + sway.waylandDisplay(),
              "XDG_RUNTIME_DIR=" + sway.runtimeDir().string(), "DISPLAY=" + sway.xDisplay()},
             [] { return testing::wlPaste("text/uri-list"); }},
            commits);
    } else {
        std::cerr << "load: the Wayland half needs root and sway (a headless sway runs as "
                     "uid 65534); skipped\n";
        campaign.observe("Wayland skipped");
    }
    return campaign.finish();
}

}  // namespace
}  // namespace lumensnap::reliability

int main(int argc, char** argv) {
    using namespace lumensnap::reliability;
    Campaign campaign("load",
                      "commits with every processor busy, memory churned and X clients "
                      "connecting and disconnecting, on X11 and on Wayland",
                      argc, argv);
    for (const char* kind : {"failed commits", "wrong read-backs"}) campaign.watch(kind);
    return run(campaign);
}
