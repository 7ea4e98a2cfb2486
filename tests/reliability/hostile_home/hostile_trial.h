#pragma once

#include <filesystem>
#include <string>

#include "tests/reliability/hostile_home/arrangements.h"
#include "tests/reliability/support/campaign.h"
#include "tests/reliability/support/tree_snapshot.h"

namespace lumensnap::reliability {

// One trial's sandbox under /tmp: the victims in "outside" and a home folder beside them,
// all removed afterwards.
class Sandbox {
  public:
    explicit Sandbox(const std::string& homeBelow = "home");
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    std::filesystem::path top;
    Victims victims;
    std::filesystem::path home;
};

// Judges one trial: the outcome must be the expected text ("" for success), nothing outside
// `allowed` (a path relative to the sandbox, with everything below it) may have changed, and
// neither the victims nor `guarded` (when not empty) may have changed at all.
// `removable`: paths that may be removed, each exactly (nothing below it), such as the empty
// folders an uninstall takes away.
void judge(Campaign& campaign, const std::string& trial, const std::string& outcome,
           const std::string& expected, const TreeChanges& changes,
           const std::vector<std::string>& allowed, const std::string& guarded,
           const std::vector<std::string>& removable = {});

}  // namespace lumensnap::reliability
