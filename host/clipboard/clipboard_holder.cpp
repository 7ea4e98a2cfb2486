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
#include <exception>
#include <optional>
#include <string>
#include <system_error>

#include "host/clipboard/selection_server.h"
#include "host/clipboard/x_error.h"

namespace lumensnap::host {

namespace {

using Clock = std::chrono::steady_clock;

// The holder's end of the control socket, after every other descriptor is gone.
constexpr int holderControl = 3;

[[noreturn]] void systemFailure(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void sendText(int fd, const std::string& text) {
    [[maybe_unused]] auto sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

void closeFrom(unsigned int first) {
    if (::close_range(first, ~0U, 0) == 0) return;
    const long last = ::sysconf(_SC_OPEN_MAX);
    for (long fd = first; fd < (last > 0 ? last : 65536); ++fd) ::close(static_cast<int>(fd));
}

// Runs in the holder, a grandchild of the host in its own session. Drops
// everything it inherited: above all the storage lock, which would otherwise
// lock out the next host, and the browser's pipes, which would keep the
// browser's end open.
[[noreturn]] void becomeHolder(int control, const SelectionContents& contents,
                               const ClipboardHolder::Timeouts& timeouts) noexcept {
    if (control != holderControl && ::dup2(control, holderControl) < 0) ::_exit(1);
    closeFrom(holderControl + 1);
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0) {
        sendText(holderControl, "failed /dev/null cannot be opened\n");
        ::_exit(1);
    }
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
    if (null > 2) ::close(null);
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir("/") != 0) ::_exit(1);
    try {
        serveSelection(contents, holderControl, timeouts.ownership, timeouts.lifetime);
    } catch (const std::exception& error) {
        sendText(holderControl, std::string("failed ") + error.what() + "\n");
    } catch (...) {
        sendText(holderControl, "failed\n");
    }
    ::_exit(0);
}

// One line from the holder, or nothing at the deadline or at end of file.
std::optional<std::string> readLine(int fd, std::string& buffer, Clock::time_point deadline) {
    for (;;) {
        if (const auto end = buffer.find('\n'); end != std::string::npos) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd target{fd, POLLIN, 0};
        const int ready = ::poll(&target, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) systemFailure("poll");
        if (ready <= 0) continue;
        char chunk[256];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got == 0) return std::nullopt;
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return std::nullopt;
        }
        buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

ClipboardHolder::ClipboardHolder(const SelectionContents& contents, const Timeouts& timeouts)
    : timeouts(timeouts) {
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
        if (holder == 0) becomeHolder(ends[1], contents, timeouts);
        sendText(ends[1], holder > 0 ? "holder " + std::to_string(holder) + "\n"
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
        std::string buffer;
        for (;;) {
            const auto line = readLine(control, buffer, deadline);
            if (!line) throw XError("the clipboard holder did not take the clipboard in time");
            if (startsWith(*line, "holder ")) {
                holderPID = std::stoi(line->substr(7));
            } else if (startsWith(*line, "owned ")) {
                ownerWindow = static_cast<xcb_window_t>(std::stoul(line->substr(6)));
                return;
            } else {
                throw XError("the clipboard holder " + *line);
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
    sendText(control, "q");
    if (!ended(Clock::now() + timeouts.release)) kill();
    ::close(control);
    control = -1;
}

}  // namespace lumensnap::host
