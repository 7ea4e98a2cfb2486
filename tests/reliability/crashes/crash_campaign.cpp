// Crashes: the host is killed with SIGKILL at random points of a batch (between messages,
// and right before or after each of its file-system calls: the image writes of "endImage",
// the rename, the record and the holder's fork of "commit"), then a new host runs a batch.
// Never an image under its final name that differs from what was sent, never a committed
// batch lost, the lock always free, and leftovers swept once old enough (aged with
// utimensat) and not before.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/storage/image_names.h"
#include "tests/host/transfer/png_fixture.h"
#include "tests/reliability/support/ageing.h"
#include "tests/reliability/support/batch_script.h"
#include "tests/reliability/support/campaign.h"
#include "tests/reliability/support/holders.h"
#include "tests/support/host_process.h"
#include "tests/support/stored_images.h"

namespace lumensnap::reliability {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HostProcess;

constexpr int killedStatus = 128 + SIGKILL;

struct KillPoint {
    bool atCall = false;  // else after the reply to message `message`
    long call = 0;
    bool after = false;
    std::size_t message = 0;
};

class CrashCampaign {
  public:
    explicit CrashCampaign(Campaign& campaign)
        : campaign(campaign),
          random(campaign.seed()),
          pngs{testing::pngOfSize(250'000), testing::encodePNG({64, 48})} {
        root = home.cacheRoot();
    }

    void run(int runs) {
        callNames = countCalls();
        campaign.observe("counted file-system calls of one batch",
                         static_cast<std::int64_t>(callNames.size()));
        for (int i = 0; i < runs; ++i) {
            killOneHost();
            checkStore();
            ageLeftovers();
            recover();
        }
        campaign.observe("holders ended at the end",
                         static_cast<std::int64_t>(endHolders(home.path())));
    }

  private:
    HostProcess::Options options(std::vector<std::string> environment = {}) const {
        HostProcess::Options options;
        options.home = home.path();
        options.environment = std::move(environment);
        options.environment.push_back(std::string("LD_PRELOAD=") + LUMENSNAP_CRASH_SHIM);
        return options;
    }

    // One whole batch with the shim counting: the names of the calls a kill can land on.
    std::vector<std::string> countCalls() {
        const fs::path log = home.path() / "calls.log";
        {
            // The cache exists before every later host: count on one that exists too.
            HostProcess first(options());
            first.request(batchMessages(randomBatchID(random), pngs).front());
            first.wait();
        }
        const std::string id = randomBatchID(random);
        {
            HostProcess host(options({"LUMENSNAP_CRASH_LOG=" + log.string()}));
            for (const auto& message : batchMessages(id, pngs)) {
                const auto reply = host.request(message);
                if (!reply.value("ok", false))
                    throw std::runtime_error("counting batch: " + reply.dump());
                if (message["op"] == "commit") committed[id] = reply;
            }
            host.wait();
        }
        std::vector<std::string> names;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) names.push_back(line);
        fs::remove(log);
        return names;
    }

    KillPoint pickKillPoint(std::size_t messages) {
        KillPoint point;
        point.atCall = std::uniform_int_distribution<int>(0, 9)(random) < 7;
        point.call =
            std::uniform_int_distribution<long>(1, static_cast<long>(callNames.size()))(random);
        point.after = std::uniform_int_distribution<int>(0, 1)(random) == 1;
        point.message = std::uniform_int_distribution<std::size_t>(1, messages)(random);
        return point;
    }

    void killOneHost() {
        campaign.tried();
        const std::string id = randomBatchID(random);
        sent.insert(id);
        const auto messages = batchMessages(id, pngs);
        const KillPoint point = pickKillPoint(messages.size());
        std::vector<std::string> environment;
        if (point.atCall) {
            environment.push_back("LUMENSNAP_CRASH_AT=" + std::to_string(point.call));
            environment.push_back(std::string("LUMENSNAP_CRASH_WHEN=") +
                                  (point.after ? "after" : "before"));
        }
        HostProcess host(options(environment));
        std::string where = "the whole batch (kill point not reached)";
        bool killed = false;
        for (std::size_t i = 0; i < messages.size(); ++i) {
            const std::string op = messages[i]["op"];
            host.send(messages[i]);
            const auto reply = host.readReply();
            if (!reply && !point.atCall) {
                campaign.fail("hosts that died unkilled", id + " during \"" + op + "\"");
                break;
            }
            if (!reply) {
                killed = true;
                where = "inside \"" + op + "\" " + (point.after ? "after " : "before ") +
                        callNames[static_cast<std::size_t>(point.call - 1)];
                break;
            }
            if (!reply->value("ok", false)) {
                campaign.fail("refusals before the kill", id + " " + op + ": " + reply->dump());
                break;
            }
            if (op == "commit") committed[id] = *reply;
            if (!point.atCall && i + 1 == point.message) {
                ::kill(host.pid(), SIGKILL);
                killed = true;
                where = "between messages, after \"" + op + "\"";
                break;
            }
        }
        const int status = host.wait();
        if (point.atCall && !killed && status == killedStatus) {
            // The last calls are those of the host's own end, after the last reply.
            killed = true;
            where = std::string("while ending, ") + (point.after ? "after " : "before ") +
                    callNames[static_cast<std::size_t>(point.call - 1)];
        }
        campaign.observe("killed " + where);
        campaign.expect(status == (killed ? killedStatus : 0), "unexpected exit statuses",
                        id + " ended with " + std::to_string(status));
    }

    // What a kill may leave: whole images under their final names, a temporary image, a
    // receiving or an uncommitted complete batch. Committed batches stay whole.
    void checkStore() {
        for (const auto& entry : fs::directory_iterator(root)) {
            const std::string name = entry.path().filename().string();
            if (name == ".lock") continue;
            for (const auto& file : fs::directory_iterator(entry.path())) {
                const std::string inner = file.path().filename().string();
                const auto image = host::readImageFileName(inner);
                if (image && image->position == host::temporaryImagePosition) {
                    campaign.observe("temporary images left by a kill");
                } else if (image || inner.ends_with(".png")) {
                    const std::size_t index = image ? std::size_t(image->position) : 0;
                    campaign.expect(index >= 1 && index <= pngs.size() &&
                                        testing::readFile(file.path()) == pngs[index - 1],
                                    "half-written images", name + "/" + inner);
                }
            }
        }
        for (const auto& [id, reply] : committed) {
            const fs::path batch = root / ("batch-" + id);
            bool whole =
                fs::is_directory(batch) &&
                json::parse(testing::readFile(batch / "complete.json"), nullptr, false) == reply;
            std::vector<std::string> names;
            try {
                if (whole) names = testing::imageNamesIn(batch, int(pngs.size()));
            } catch (const std::exception&) {
                whole = false;  // no image left to tell the names
            }
            whole = whole && reply["order"] == json(names);
            for (std::size_t i = 0; whole && i < pngs.size(); ++i)
                whole = testing::readFile(batch / names[i]) == pngs[i];
            campaign.expect(whole, "lost committed batches", id);
        }
        // A holder forked just before the kill shares the lock until it has closed what it
        // inherited, which it does first; only a lock still held after that is a fault.
        const int lock = ::open((root / ".lock").c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        bool taken = lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0;
        for (int wait = 0; lock >= 0 && !taken && wait < 20; ++wait) {
            ::usleep(100'000);
            taken = ::flock(lock, LOCK_EX | LOCK_NB) == 0;
            if (taken) campaign.observe("locks free only after a starting holder let go");
        }
        campaign.expect(taken, "locks left held", "after a kill");
        if (lock >= 0) ::close(lock);
    }

    // Each leftover becomes just old enough to expire, or stays just too young; now and then a
    // committed batch reaches its own expiry too.
    void ageLeftovers() {
        gone.clear();
        kept.clear();
        for (const auto& entry : fs::directory_iterator(root)) {
            const std::string name = entry.path().filename().string();
            if (name == ".lock") continue;
            const bool complete = name.starts_with("batch-");
            const std::string id = name.substr(complete ? 6 : 8);
            const long lifetime = complete ? 86'400 : 600;
            if (complete && committed.count(id)) {
                if (std::uniform_int_distribution<int>(0, 29)(random) != 0) continue;
                committed.erase(id);
            } else if (std::uniform_int_distribution<int>(0, 3)(random) == 0) {
                age(entry.path(), lifetime - 5);
                kept.insert(name);
                continue;
            }
            age(entry.path(), lifetime + 5);
            gone.insert(name);
        }
    }

    void recover() {
        const std::string id = randomBatchID(random);
        HostProcess host(options());
        const auto messages = batchMessages(id, pngs);
        bool ok = true;
        for (const auto& message : messages) {
            const auto reply = host.request(message);
            if (!reply.value("ok", false)) {
                campaign.fail("failed recovery batches",
                              id + " " + message["op"].get<std::string>() + ": " + reply.dump());
                ok = false;
                break;
            }
            if (message["op"] == "begin") {
                for (const auto& name : gone)
                    campaign.expect(!fs::exists(fs::symlink_status(root / name)),
                                    "leftovers not swept", name);
                for (const auto& name : kept)
                    campaign.expect(fs::exists(fs::symlink_status(root / name)), "swept too early",
                                    name);
                campaign.observe("expired batches swept", static_cast<std::int64_t>(gone.size()));
            }
            if (message["op"] == "commit") committed[id] = reply;
        }
        campaign.expect(host.wait() == 0 || !ok, "unexpected exit statuses", "recovery " + id);
    }

    Campaign& campaign;
    std::mt19937_64 random;
    const std::vector<std::string> pngs;
    testing::TemporaryHome home;
    fs::path root;
    std::vector<std::string> callNames;
    std::map<std::string, json> committed;
    std::set<std::string> sent, gone, kept;
};

}  // namespace
}  // namespace lumensnap::reliability

int main(int argc, char** argv) {
    using namespace lumensnap::reliability;
    Campaign campaign("crashes",
                      "SIGKILLs at random points of a batch, each followed by a new batch", argc,
                      argv);
    for (const char* kind :
         {"half-written images", "lost committed batches", "locks left held", "leftovers not swept",
          "swept too early", "failed recovery batches", "hosts that died unkilled"})
        campaign.watch(kind);
    if (!std::getenv("DISPLAY")) {
        std::cerr << "crashes: needs an X display (run under tests/with-display)\n";
        return 1;
    }
    // The shim is preloaded ahead of the sanitizer runtime in sanitizer builds.
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    ::setenv("ASAN_OPTIONS",
             (asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(), 1);
    CrashCampaign(campaign).run(campaign.runs(12, 200));
    return campaign.finish();
}
