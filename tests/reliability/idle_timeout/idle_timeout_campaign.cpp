// The idle time-out, for real: a peer that starts the host and then says nothing gets
// "Native transfer timed out." after 30 seconds, and the host ends with status 1.
#include <chrono>
#include <string>

#include "tests/reliability/support/campaign.h"
#include "tests/support/host_process.h"

int main(int argc, char** argv) {
    using namespace lumensnap::reliability;
    using namespace std::chrono;
    Campaign campaign("idle time-out", "silent peers", argc, argv);
    campaign.watch("wrong endings");
    lumensnap::testing::TemporaryHome home;
    lumensnap::testing::HostProcess::Options options;
    options.home = home.path();

    campaign.tried();
    const auto start = steady_clock::now();
    lumensnap::testing::HostProcess host(options);
    const auto reply = host.readReply(seconds(45));
    const double waited = duration<double>(steady_clock::now() - start).count();
    const int status = host.wait();
    const nlohmann::json timedOut = {{"ok", false}, {"error", "Native transfer timed out."}};
    campaign.expect(reply == timedOut && status == 1 && waited >= 29.9 && waited < 40,
                    "wrong endings",
                    (reply ? reply->dump() : std::string("no reply")) + ", status " +
                        std::to_string(status) + ", after " + std::to_string(waited) + " s");
    campaign.observe("seconds waited", static_cast<long>(waited));
    return campaign.finish();
}
