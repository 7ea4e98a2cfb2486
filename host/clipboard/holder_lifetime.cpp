#include "host/clipboard/holder_lifetime.h"

#include <sys/stat.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>

namespace lumensnap::host {

namespace {

std::int64_t nanoseconds(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int timerAt(clockid_t clock, std::int64_t seconds, std::int64_t nanos) {
    const int fd = ::timerfd_create(clock, TFD_CLOEXEC | TFD_NONBLOCK);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "timerfd_create");
    itimerspec when{};
    when.it_value.tv_sec = std::max<std::int64_t>(seconds, 0);
    when.it_value.tv_nsec = nanos;
    // A zero it_value would disarm the timer; a time in the past fires at once.
    if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
    if (::timerfd_settime(fd, TFD_TIMER_ABSTIME, &when, nullptr) != 0) {
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "timerfd_settime");
    }
    return fd;
}

}  // namespace

std::int64_t offerDeadline(const std::vector<std::filesystem::path>& files,
                           std::chrono::seconds lifetime, std::chrono::seconds margin) {
    std::set<std::filesystem::path> folders;
    for (const auto& file : files) folders.insert(file.parent_path());
    std::int64_t earliest = nanoseconds(CLOCK_REALTIME) / 1'000'000'000;
    for (const auto& folder : folders) {
        struct stat status {};
        if (::lstat(folder.c_str(), &status) != 0) continue;
        earliest = std::min<std::int64_t>({earliest, status.st_mtim.tv_sec, status.st_ctim.tv_sec});
    }
    return earliest + lifetime.count() - margin.count();
}

HolderLifetime::HolderLifetime(std::chrono::seconds lifetime, std::int64_t wallDeadline)
    : steadyEnd(nanoseconds(CLOCK_BOOTTIME) + std::int64_t(lifetime.count()) * 1'000'000'000),
      wallEnd(wallDeadline) {
    steady = timerAt(CLOCK_BOOTTIME, steadyEnd / 1'000'000'000, steadyEnd % 1'000'000'000);
    try {
        wall = timerAt(CLOCK_REALTIME, wallEnd, 0);
    } catch (...) {
        ::close(steady);
        throw;
    }
}

HolderLifetime::~HolderLifetime() {
    ::close(steady);
    ::close(wall);
}

bool HolderLifetime::over() const {
    return nanoseconds(CLOCK_BOOTTIME) >= steadyEnd ||
           nanoseconds(CLOCK_REALTIME) >= wallEnd * 1'000'000'000;
}

}  // namespace lumensnap::host
