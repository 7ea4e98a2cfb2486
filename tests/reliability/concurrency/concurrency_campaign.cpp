// Concurrency: eight hosts started at once against one cache, each sending "begin" as soon as
// all are running. Exactly one takes the lock; the others answer "Another copy is active or
// cache lock is unsafe.", end with status 0 and change nothing.
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/reliability/support/batch_script.h"
#include "tests/reliability/support/campaign.h"
#include "tests/reliability/support/tree_snapshot.h"
#include "tests/support/host_process.h"

int main(int argc, char** argv) {
    using namespace lumensnap::reliability;
    using lumensnap::testing::HostProcess;
    using nlohmann::json;
    namespace fs = std::filesystem;
    constexpr int hosts = 8;
    const std::string busy = "Another copy is active or cache lock is unsafe.";

    Campaign campaign("concurrency", "rounds of 8 hosts started at once against one cache", argc,
                      argv);
    for (const char* kind : {"rounds without exactly one lock holder", "wrong replies",
                             "changes by refused hosts", "changes left after the round"})
        campaign.watch(kind);
    std::mt19937_64 random(campaign.seed());
    lumensnap::testing::TemporaryHome home;
    HostProcess::Options options;
    options.home = home.path();
    {
        // A first host makes the cache, as an earlier paste would have.
        HostProcess first(options);
        first.request({{"op", "begin"}, {"v", 1}, {"batch", randomBatchID(random)}, {"count", 1}});
        first.wait();
    }

    const int rounds = campaign.runs(5, 50);
    for (int round = 1; round <= rounds; ++round) {
        campaign.tried();
        const std::string trial = "round " + std::to_string(round);
        const auto before = snapshot(home.path());
        std::vector<std::unique_ptr<HostProcess>> started;
        std::vector<std::string> ids;
        for (int i = 0; i < hosts; ++i) {
            started.push_back(std::make_unique<HostProcess>(options));
            ids.push_back(randomBatchID(random));
        }
        for (int i = 0; i < hosts; ++i)
            started[i]->send({{"op", "begin"}, {"v", 1}, {"batch", ids[i]}, {"count", 1}});

        int winner = -1, holders = 0;
        for (int i = 0; i < hosts; ++i) {
            const auto reply = started[i]->readReply();
            if (reply && reply->value("ok", false)) {
                ++holders;
                winner = i;
            } else {
                campaign.expect(reply && *reply == json{{"ok", false}, {"error", busy}},
                                "wrong replies",
                                trial + ": " + (reply ? reply->dump() : "no reply"));
            }
        }
        campaign.expect(holders == 1, "rounds without exactly one lock holder",
                        trial + ": " + std::to_string(holders) + " hosts took the lock");
        // The refused hosts end first, while the holder still holds the batch it began.
        for (int i = 0; i < hosts; ++i) {
            if (i == winner) continue;
            campaign.expect(started[i]->wait() == 0, "wrong replies",
                            trial + ": a refused host's status");
        }
        if (winner >= 0) {
            const auto changes = compare(before, snapshot(home.path()));
            const std::string own =
                (lumensnap::testing::cacheRootIn(home.path()) / ("partial-" + ids[winner]))
                    .lexically_relative(home.path())
                    .string();
            campaign.expect(changes.created == std::vector<std::string>{own} &&
                                changes.removed.empty() && changes.changed.empty(),
                            "changes by refused hosts", trial + ": " + describe(changes));
            campaign.expect(started[winner]->wait() == 0, "wrong replies",
                            trial + ": the holder's status");
        }
        const auto changes = compare(before, snapshot(home.path()));
        campaign.expect(changes.empty(), "changes left after the round",
                        trial + ": " + describe(changes));
        campaign.observe("hosts refused", hosts - holders);
    }
    return campaign.finish();
}
