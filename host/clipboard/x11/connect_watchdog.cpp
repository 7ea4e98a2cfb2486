#include "host/clipboard/x11/connect_watchdog.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace lumensnap::host {

namespace {

volatile sig_atomic_t watchedDescriptor = -1;

extern "C" void cutConnection(int) {
    const int saved = errno;
    if (watchedDescriptor >= 0) ::shutdown(watchedDescriptor, SHUT_RDWR);
    errno = saved;
}

// Stays installed: an expiry that races the end of a watch then does nothing
// rather than ending the process.
void installHandler() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = cutConnection;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: a blocking connect() gives up with EINTR
        return ::sigaction(SIGALRM, &action, nullptr) == 0;
    }();
    (void)installed;
}

// socket() returns the lowest free descriptor.
int nextDescriptor() {
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (probe >= 0) ::close(probe);
    return probe;
}

}  // namespace

ConnectWatchdog::ConnectWatchdog(std::chrono::milliseconds timeout) {
    installHandler();
    watchedDescriptor = nextDescriptor();
    sigevent expiry{};
    expiry.sigev_notify = SIGEV_SIGNAL;
    expiry.sigev_signo = SIGALRM;
    if (::timer_create(CLOCK_MONOTONIC, &expiry, &timer) != 0) return;
    armed = true;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    itimerspec when{};
    when.it_value.tv_sec = seconds.count();
    when.it_value.tv_nsec = std::chrono::nanoseconds(timeout - seconds).count();
    if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
    ::timer_settime(timer, 0, &when, nullptr);
}

ConnectWatchdog::~ConnectWatchdog() {
    watchedDescriptor = -1;
    if (armed) ::timer_delete(timer);
}

}  // namespace lumensnap::host
