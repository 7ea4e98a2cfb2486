#include "tools/host_peer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "host/channel/framing.h"
#include "host/common/bridge_error.h"
#include "host/common/limits.h"
#include "tools/send_failure.h"

extern char** environ;

namespace lumensnap::tools {

namespace {

constexpr std::chrono::milliseconds exitGrace{5'000};

std::string describeStatus(int status) {
    if (status > 128) return "killed by signal " + std::to_string(status - 128);
    return "exit status " + std::to_string(status);
}

}  // namespace

HostPeer::HostPeer(const std::filesystem::path& executable, const std::string& origin,
                   std::chrono::milliseconds timeout)
    : timeout(timeout) {
    int input[2], output[2];
    if (::pipe2(input, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
    if (::pipe2(output, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(input[0]);
        ::close(input[1]);
        throw std::system_error(error, std::generic_category());
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    const std::string program = executable.string();
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(origin.c_str()),
                            nullptr};
    const int error =
        ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    toHost = input[1];
    fromHost = output[0];
    if (error != 0) {
        ::close(toHost);
        ::close(fromHost);
        throw SendFailure("cannot start the host " + program + ": " + std::strerror(error));
    }
}

HostPeer::~HostPeer() {
    if (child > 0 && exitStatus < 0) finish();
    if (fromHost >= 0) ::close(fromHost);
}

std::string HostPeer::request(std::string_view body) {
    try {
        host::writeFrame(toHost, body);
    } catch (const std::system_error& error) {
        if (error.code().value() == EPIPE) throw SendFailure(endedWithoutReply());
        throw;
    }
    try {
        auto reply = host::readFrame(fromHost, host::maxResponse, timeout);
        if (!reply) throw SendFailure(endedWithoutReply());
        return std::move(*reply);
    } catch (const host::BridgeError& error) {
        if (error.message == "Incomplete native message.") throw SendFailure(endedWithoutReply());
        if (error.message == "Native transfer timed out.")
            throw SendFailure("the host did not answer within " +
                              std::to_string(timeout.count() / 1000) + " s");
        throw SendFailure("the host sent a malformed reply frame");
    }
}

std::string HostPeer::endedWithoutReply() {
    return "the host ended without a reply (" + describeStatus(finish()) + ")";
}

int HostPeer::finish() {
    if (exitStatus >= 0) return exitStatus;
    if (toHost >= 0) {
        ::close(toHost);
        toHost = -1;
    }
    return waitForExit(exitGrace);
}

int HostPeer::waitForExit(std::chrono::milliseconds grace) {
    const auto deadline = std::chrono::steady_clock::now() + grace;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) {
            exitStatus = 128;
            return exitStatus;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exitStatus;
}

}  // namespace lumensnap::tools
