#include "bench/batch/process_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace lumensnap::bench {

namespace {}  // namespace

RunCost runMeasured(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const std::filesystem::path& input, const std::filesystem::path& output,
                    const std::map<std::string, std::string>& environment) {
    // The launcher is exec'd first and reports the program's own costs.
    const std::filesystem::path report = std::filesystem::temp_directory_path() /
                                         ("lumensnap-bench-cost-" + std::to_string(::getpid()));
    std::vector<std::string> argv{LUMENSNAP_PEAK_MEMORY, report.string(), program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (auto& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (child == 0) {
        const int in = ::open(input.c_str(), O_RDONLY);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0) ::_exit(126);
        ::close(in);
        ::close(out);
        for (const auto& [name, value] : environment) {
            if (value.empty())
                ::unsetenv(name.c_str());
            else
                ::setenv(name.c_str(), value.c_str(), 1);
        }
        ::execv(argv[0].c_str(), pointers.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
    RunCost cost;
    cost.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::ifstream costs(report);
    double peakKiB = 0, user = 0, system = 0;
    if (!(costs >> peakKiB >> user >> system))
        throw std::runtime_error("no cost report from " + program.string());
    std::filesystem::remove(report);
    cost.cpuSeconds = user + system;
    cost.peakRSSMiB = peakKiB / 1024.0;
    cost.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return cost;
}

}  // namespace lumensnap::bench
