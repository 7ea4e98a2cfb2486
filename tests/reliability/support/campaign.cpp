#include "tests/reliability/support/campaign.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>

namespace lumensnap::reliability {

namespace {

constexpr std::size_t detailsShown = 10;

}  // namespace

Campaign::Campaign(std::string campaignName, std::string tried, int argc, char** argv)
    : name(std::move(campaignName)), triedWhat(std::move(tried)) {
    seedValue =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--long") {
            longRun = true;
        } else if (argument == "--runs" && i + 1 < argc) {
            runsOption = std::atoi(argv[++i]);
        } else if (argument == "--seed" && i + 1 < argc) {
            seedValue = std::strtoull(argv[++i], nullptr, 10);
        } else {
            std::cerr << "usage: " << argv[0] << " [--long] [--runs N] [--seed S]\n";
            std::exit(2);
        }
    }
    std::cout << "campaign " << name << (longRun ? " (long)" : " (short)") << ", seed " << seedValue
              << std::endl;
}

int Campaign::runs(int shortRuns, int longRuns) const {
    if (runsOption > 0) return runsOption;
    return longRun ? longRuns : shortRuns;
}

void Campaign::watch(std::string kind) {
    failed.try_emplace(kind, 0);
    watched.push_back(std::move(kind));
}

void Campaign::fail(const std::string& kind, const std::string& detail) {
    ++failed[kind];
    auto& shown = details[kind];
    if (shown.size() < detailsShown) shown.push_back(detail);
    std::cout << "FAILED " << kind << ": " << detail << std::endl;
}

bool Campaign::expect(bool ok, const std::string& kind, const std::string& detail) {
    if (!ok) fail(kind, detail);
    return ok;
}

std::int64_t Campaign::failures() const {
    std::int64_t total = 0;
    for (const auto& [kind, count] : failed) total += count;
    return total;
}

int Campaign::finish() const {
    std::cout << "\n" << name << ": " << triedCount << " tried (" << triedWhat << ")\n";
    for (const auto& [what, count] : observed) std::cout << "  " << what << ": " << count << "\n";
    std::string failedText;
    if (!failed.empty()) std::cout << "  failures by kind (the goal is 0):\n";
    for (const auto& [kind, count] : failed) {
        std::cout << "    " << kind << ": " << count << "\n";
        for (const auto& detail :
             details.count(kind) ? details.at(kind) : std::vector<std::string>{})
            std::cout << "      " << detail << "\n";
        if (!failedText.empty()) failedText += ", ";
        failedText += kind + " " + std::to_string(count);
    }
    std::string observedText;
    for (const auto& [what, count] : observed) {
        if (!observedText.empty()) observedText += "; ";
        observedText += what + " " + std::to_string(count);
    }
    if (observedText.empty()) observedText = "-";
    // One row of the reliability table, fields separated by tabs.
    std::cout << "RESULT\t" << name << "\t" << triedWhat << "\t" << triedCount << "\t"
              << observedText << "\t" << failedText << "\t" << failures() << "\t" << seedValue
              << std::endl;
    return failures() == 0 && triedCount > 0 ? 0 : 1;
}

}  // namespace lumensnap::reliability
