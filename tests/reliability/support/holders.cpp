#include "tests/reliability/support/holders.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/host_process.h"

namespace lumensnap::reliability {

namespace fs = std::filesystem;

std::vector<pid_t> holdersFor(const fs::path& home) {
    const std::string wanted = "HOME=" + home.string();
    const fs::path host = testing::builtHost();
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code gone;
        if (fs::read_symlink(entry.path() / "exe", gone) != host) continue;
        std::ifstream in(entry.path() / "environ", std::ios::binary);
        const std::string environment{std::istreambuf_iterator<char>(in), {}};
        std::size_t start = 0;
        for (std::size_t end; (end = environment.find('\0', start)) != std::string::npos;
             start = end + 1) {
            if (environment.compare(start, end - start, wanted) == 0) {
                found.push_back(static_cast<pid_t>(std::stol(name)));
                break;
            }
        }
    }
    return found;
}

std::size_t endHolders(const fs::path& home) {
    const auto holders = holdersFor(home);
    for (const pid_t pid : holders) ::kill(pid, SIGKILL);
    return holders.size();
}

}  // namespace lumensnap::reliability
