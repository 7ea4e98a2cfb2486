#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace lumensnap::bench {

// What one whole run of a program cost.
struct RunCost {
    double wallSeconds = 0;
    double cpuSeconds = 0;  // user + system, the program's own and its waited-for children's
    double peakRSSMiB = 0;  // the largest resident set the program itself reached
    int exitStatus = -1;
};

// Runs program with arguments, standard input read from input and standard
// output written to output, with the environment changed by environment
// (an empty value removes the variable). The program runs under the
// peak_memory launcher, whose report gives its CPU time and peak memory.
RunCost runMeasured(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const std::filesystem::path& input, const std::filesystem::path& output,
                    const std::map<std::string, std::string>& environment = {});

}  // namespace lumensnap::bench
