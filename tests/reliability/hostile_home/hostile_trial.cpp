/*
 * Gives each trial a throwaway folder tree and turns what happened in it into two separate
 * verdicts. A trial builds its Sandbox first, acts inside it, and hands judge the outcome text and
 * the tree differences. The right message with a stray write still fails, under "escapes".
 */
#include "tests/reliability/hostile_home/hostile_trial.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace lumensnap::reliability {

namespace fs = std::filesystem;

namespace {

bool isAtOrBelow(const std::string& path, const std::string& top) {
    // The added slash keeps siblings apart: for "outside", the path "outside/a" matches and
    // "outsider" does not.
    return path == top || path.starts_with(top + "/");
}

}  // namespace

Sandbox::Sandbox(const std::string& homeBelow) {
    char pattern[] = "/tmp/lumensnap-hostile-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    top = pattern;
    ::chmod(top.c_str(), 0755);
    victims = makeVictims(top);
    // Only the path is set here; the caller has to create the home folder.
    home = top / homeBelow;
}

Sandbox::~Sandbox() {
    std::error_code ignored;
    fs::remove_all(top, ignored);
}

void judge(Campaign& campaign, const std::string& trial, const std::string& outcome,
           const std::string& expected, const TreeChanges& changes,
           const std::vector<std::string>& allowed, const std::string& guarded,
           const std::vector<std::string>& removable) {
    campaign.tried();
    campaign.expect(outcome == expected, "wrong outcomes",
                    trial + ": got \"" + outcome + "\", expected \"" + expected + "\"");
    std::string escaped;
    auto inspect = [&](const std::vector<std::string>& paths, const char* what) {
        for (const auto& path : paths) {
            bool inside = false;
            for (const auto& area : allowed) inside = inside || isAtOrBelow(path, area);
            const bool victim = isAtOrBelow(path, "outside");
            const bool planted = !guarded.empty() && isAtOrBelow(path, guarded);
            // The victims and the guarded path count even inside an allowed area. With an empty
            // `allowed`, every inspected path is an escape.
            if (!inside || victim || planted)
                escaped += std::string(escaped.empty() ? "" : ", ") + what + " " + path;
        }
    };
    inspect(changes.created, "created");
    std::vector<std::string> removed;
    for (const auto& path : changes.removed) {
        if (std::find(removable.begin(), removable.end(), path) == removable.end())
            removed.push_back(path);
    }
    inspect(removed, "removed");
    inspect(changes.changed, "changed");
    campaign.expect(escaped.empty(), "escapes", trial + ": " + escaped);
}

}  // namespace lumensnap::reliability
