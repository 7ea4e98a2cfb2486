#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lumensnap::reliability {

// One campaign's tally: how many cases it tried, what it observed along the way, and every
// failure by kind. The short form runs in make test; --long is the full campaign of make
// reliability. The last line is the campaign's row of the reliability table.
class Campaign {
  public:
    // Reads --long, --runs N and --seed S (default: a seed taken from the clock).
    Campaign(std::string name, std::string tried, int argc, char** argv);

    // The number of runs: --runs when given, else the short or the long figure.
    int runs(int shortRuns, int longRuns) const;
    std::uint64_t seed() const { return seedValue; }
    bool isLong() const { return longRun; }

    // Failure kinds that are reported even when none occurred (the goal is 0).
    void watch(std::string kind);
    void tried(std::int64_t count = 1) { triedCount += count; }
    void observe(const std::string& what, std::int64_t count = 1) { observed[what] += count; }
    // Counts one failure of this kind; the first details of each kind are printed.
    void fail(const std::string& kind, const std::string& detail);
    // fail(kind, detail) unless ok; returns ok.
    bool expect(bool ok, const std::string& kind, const std::string& detail);

    std::int64_t failures() const;
    // Prints the tally and the table row; the process's exit status (0 when nothing failed).
    int finish() const;

  private:
    std::string name;
    std::string triedWhat;
    bool longRun = false;
    int runsOption = 0;
    std::uint64_t seedValue = 0;
    std::int64_t triedCount = 0;
    std::map<std::string, std::int64_t> observed;
    std::map<std::string, std::int64_t> failed;
    std::vector<std::string> watched;
    std::map<std::string, std::vector<std::string>> details;
};

}  // namespace lumensnap::reliability
