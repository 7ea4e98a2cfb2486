#include "host/clipboard/clipboard_holder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "host/clipboard/holder_control.h"
#include "host/clipboard/holder_error.h"
#include "host/clipboard/holder_main.h"

namespace lumensnap::host {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void systemFailure(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void closeFrom(unsigned int first) {
    if (::close_range(first, ~0U, 0) == 0) return;
    const long last = ::sysconf(_SC_OPEN_MAX);
    for (long fd = first; fd < (last > 0 ? last : 65536); ++fd) ::close(static_cast<int>(fd));
}

// Runs in the holder, a grandchild of the host in its own session. Drops
// everything it inherited (above all the storage lock, which would otherwise
// lock out the next host, and the browser's pipes, which would keep the
// browser's end open) and starts the executable afresh, which leaves every
// buffer of the host behind.
[[noreturn]] void becomeHolder(int control) noexcept {
    if (control != holderControl) {
        if (::dup2(control, holderControl) < 0) ::_exit(1);
    } else if (::fcntl(holderControl, F_SETFD, 0) != 0) {
        ::_exit(1);
    }
    closeFrom(holderControl + 1);
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0) {
        sendControlText(holderControl, "failed /dev/null cannot be opened\n");
        ::_exit(1);
    }
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
    if (null > 2) ::close(null);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir("/") != 0) ::_exit(1);
    const std::string argument(holderArgument);
    char* const argv[] = {const_cast<char*>("lumensnap-clipboard-holder"),
                          const_cast<char*>(argument.c_str()), nullptr};
    ::execv("/proc/self/exe", argv);
    sendControlText(holderControl, "failed the holder program cannot be started\n");
    ::_exit(1);
}

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

ClipboardHolder::ClipboardHolder(const HolderRequest& request, const Timeouts& timeouts)
    : timeouts(timeouts) {
    const std::string encoded = encodeHolderRequest(request);
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        systemFailure("socketpair");
    const pid_t middle = ::fork();
    if (middle < 0) {
        const int error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        errno = error;
        systemFailure("fork");
    }
    if (middle == 0) {
        // A new session keeps the holder out of the process group that the
        // browser kills; the second fork makes init its parent.
        ::setsid();
        const pid_t holder = ::fork();
        if (holder == 0) becomeHolder(ends[1]);
        sendControlText(ends[1], holder > 0 ? "holder " + std::to_string(holder) + "\n"
                                            : std::string("failed fork\n"));
        ::_exit(0);
    }
    ::close(ends[1]);
    control = ends[0];
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }

    try {
        const auto deadline = Clock::now() + timeouts.ownership;
        if (!sendControlMessage(control, encoded, deadline))
            throw HolderError("the clipboard holder did not take its request");
        std::string buffer;
        for (;;) {
            const auto line = readControlLine(control, buffer, deadline);
            if (!line) throw HolderError("the clipboard holder did not take the clipboard in time");
            if (startsWith(*line, "holder ")) {
                holderPID = std::stoi(line->substr(7));
            } else if (startsWith(*line, "owned")) {
                return;
            } else {
                throw HolderError("the clipboard holder " + *line);
            }
        }
    } catch (...) {
        kill();
        ::close(control);
        control = -1;
        throw;
    }
}

ClipboardHolder::~ClipboardHolder() {
    if (control >= 0) ::close(control);
}

bool ClipboardHolder::ended(Clock::time_point deadline) noexcept {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd target{control, POLLIN, 0};
        const int ready = ::poll(&target, 1, static_cast<int>(std::max<long>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char scratch[256];
        const ssize_t got = ::recv(control, scratch, sizeof scratch, MSG_DONTWAIT);
        if (got == 0) return true;
        if (got < 0 && errno != EINTR && errno != EAGAIN) return true;
    }
}

void ClipboardHolder::kill() noexcept {
    if (holderPID <= 0 || control < 0) return;
    const int pidfd = ::pidfd_open(holderPID, 0);
    if (pidfd < 0) return;
    // Only the holder has the other end of the control socket: while it is
    // open, the pid opened above is the holder's and no reused one.
    if (!ended(Clock::now())) {
        ::pidfd_send_signal(pidfd, SIGKILL, nullptr, 0);
        ended(Clock::now() + timeouts.release);
    }
    ::close(pidfd);
}

void ClipboardHolder::release() noexcept {
    if (control < 0) return;
    sendControlText(control, "q");
    if (!ended(Clock::now() + timeouts.release)) kill();
    ::close(control);
    control = -1;
}

}  // namespace lumensnap::host
