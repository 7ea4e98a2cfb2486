#include "host/clipboard/clipboard_holder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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
#include <utility>

#include "host/clipboard/holder_control.h"
#include "host/clipboard/holder_error.h"
#include "host/clipboard/holder_main.h"

namespace lumensnap::host {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void systemFailure(int error, const char* what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Starts the host's own program afresh as the holder's first process, in a
// session of its own (out of the process group that the browser kills), with
// the control socket as its descriptor 3, every other inherited descriptor
// closed (above all the storage lock, which would otherwise lock out the next
// host, and the browser's pipes, which would keep the browser's end open) and
// 0-2 on /dev/null. posix_spawn starts it without copying the host's memory
// map, which a fork of the host would, and it leaves every buffer of the host
// behind. That process forks the holder proper and ends (see
// runClipboardHolder), so init becomes the holder's parent.
pid_t spawnHolder(int control) {
    // What posix_spawn is told, released however the start goes.
    struct Settings {
        Settings() {
            if (const int error = ::posix_spawn_file_actions_init(&actions))
                systemFailure(error, "posix_spawn_file_actions_init");
            if (const int error = ::posix_spawnattr_init(&attributes)) {
                ::posix_spawn_file_actions_destroy(&actions);
                systemFailure(error, "posix_spawnattr_init");
            }
        }
        ~Settings() {
            ::posix_spawnattr_destroy(&attributes);
            ::posix_spawn_file_actions_destroy(&actions);
        }
        Settings(const Settings&) = delete;
        Settings& operator=(const Settings&) = delete;
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
    };
    // A descriptor dup'ed onto itself would keep its close-on-exec flag, so the
    // control socket is first moved above descriptor 3 if it is there.
    struct Moved {
        ~Moved() {
            if (fd >= 0) ::close(fd);
        }
        int fd = -1;
    } moved;
    if (control == holderControl) {
        moved.fd = ::fcntl(control, F_DUPFD_CLOEXEC, holderControl + 1);
        if (moved.fd < 0) systemFailure(errno, "fcntl");
        control = moved.fd;
    }
    Settings settings;
    auto& actions = settings.actions;
    auto& attributes = settings.attributes;
    sigset_t none;
    sigemptyset(&none);
    const std::string argument(holderArgument);
    char* const argv[] = {const_cast<char*>("lumensnap-clipboard-holder"),
                          const_cast<char*>(argument.c_str()), nullptr};
    pid_t started = -1;
    int error = ::posix_spawn_file_actions_adddup2(&actions, control, holderControl);
    if (!error) error = ::posix_spawn_file_actions_addclosefrom_np(&actions, holderControl + 1);
    if (!error) error = ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0);
    if (!error) error = ::posix_spawn_file_actions_adddup2(&actions, 0, 1);
    if (!error) error = ::posix_spawn_file_actions_adddup2(&actions, 0, 2);
    if (!error) error = ::posix_spawn_file_actions_addchdir_np(&actions, "/");
    if (!error) error = ::posix_spawnattr_setsigmask(&attributes, &none);
    if (!error)
        error =
            ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    if (!error)
        error = ::posix_spawn(&started, "/proc/self/exe", &actions, &attributes, argv, environ);
    if (error) systemFailure(error, "posix_spawn");
    return started;
}

void reap(pid_t child) noexcept {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

StartedHolder::StartedHolder() : started(Clock::now()) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        systemFailure(errno, "socketpair");
    try {
        first = spawnHolder(ends[1]);
    } catch (...) {
        ::close(ends[0]);
        ::close(ends[1]);
        throw;
    }
    ::close(ends[1]);
    control = ends[0];
}

StartedHolder::StartedHolder(StartedHolder&& other) noexcept
    : control(std::exchange(other.control, -1)),
      first(std::exchange(other.first, -1)),
      started(other.started) {}

StartedHolder::~StartedHolder() {
    if (first > 0) {
        // Its process group holds a holder it forked but has not named yet;
        // while the first process is unreaped, the group's id is no other
        // process's.
        ::kill(-first, SIGKILL);
        reap(first);
    }
    if (control >= 0) ::close(control);
}

bool StartedHolder::waiting() const noexcept {
    if (control < 0 || Clock::now() - started > holderRequestWait / 2) return false;
    // A holder that ended, or failed to start, has closed its end.
    pollfd target{control, POLLRDHUP, 0};
    return ::poll(&target, 1, 0) == 0;
}

ClipboardHolder::ClipboardHolder(const HolderRequest& request, const Timeouts& timeouts,
                                 StartedHolder started)
    : timeouts(timeouts) {
    const std::string encoded = encodeHolderRequest(request);
    control = std::exchange(started.control, -1);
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
                // The first process ends as soon as it has forked the holder.
                reap(std::exchange(started.first, -1));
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
        // Dropped as this throws, started ends a holder that never sent its pid.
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
