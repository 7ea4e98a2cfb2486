#include "tests/support/host_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "host/common/limits.h"
#include "layout/platform_layout.h"

namespace lumensnap::testing {

namespace {

[[noreturn]] void systemFailure(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Reads what is available on fd within the timeout; false at end of file.
bool readSome(int fd, std::string& into, std::chrono::milliseconds timeout) {
    pollfd target{fd, POLLIN, 0};
    const int ready = ::poll(&target, 1, static_cast<int>(timeout.count()));
    if (ready < 0) systemFailure("poll");
    if (ready == 0) throw std::runtime_error("timed out waiting for the host");
    char buffer[65536];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) systemFailure("read");
    into.append(buffer, static_cast<std::size_t>(got));
    return got > 0;
}

void drain(int fd, std::string& into) {
    if (fd < 0) return;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) return;
        into.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace

std::filesystem::path cacheBaseIn(const std::filesystem::path& home) {
    return home / layout::baseFolderInHome(layout::cacheBase, home.string());
}

std::filesystem::path cacheRootIn(const std::filesystem::path& home) {
    return cacheBaseIn(home) / layout::cacheRootInBase;
}

TemporaryHome::TemporaryHome() {
    char pattern[] = "/tmp/lumensnap-home-XXXXXX";
    if (!::mkdtemp(pattern)) systemFailure("mkdtemp");
    home = pattern;
    ::chmod(home.c_str(), 0755);
    // Every folder down to the layout's cache base, as a user's home holds them.
    const auto base = cacheBaseIn(home);
    std::filesystem::create_directories(base);
    for (auto folder = base; folder != home; folder = folder.parent_path())
        ::chmod(folder.c_str(), 0755);
}

TemporaryHome::~TemporaryHome() {
    std::error_code ignored;
    // Tests may leave read-only or foreign-owned items; make everything removable first.
    for (auto it = std::filesystem::recursive_directory_iterator(
             home, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (!it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(home, ignored);
}

std::filesystem::path builtHost() {
    return LUMENSNAP_HOST_PATH;
}

std::string frame(const std::string& body) {
    std::string out;
    const auto length = static_cast<std::uint32_t>(body.size());
    for (int shift = 0; shift < 32; shift += 8) out.push_back(char((length >> shift) & 0xff));
    return out + body;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

unsigned modeOf(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

void handOver(const std::filesystem::path& top, uid_t user) {
    if (::lchown(top.c_str(), user, user) != 0) systemFailure("lchown");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top))
        if (::lchown(entry.path().c_str(), user, user) != 0) systemFailure("lchown");
}

HostProcess::HostProcess(Options options) {
    // Writing to a host that has ended must be an error, not the test's death.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
        systemFailure("pipe");
    const std::string executable =
        options.executable.empty() ? builtHost().string() : options.executable.string();
    const std::string home = "HOME=" + options.home.string();
    const char* display = std::getenv("DISPLAY");
    const std::string displayVariable = std::string("DISPLAY=") + (display ? display : "");
    std::vector<std::string> environment{home, "PATH=/usr/bin:/bin"};
    if (options.keepDisplay && display) environment.push_back(displayVariable);
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        environment.push_back(std::string("ASAN_OPTIONS=") + asan);
    if (const char* ubsan = std::getenv("UBSAN_OPTIONS"))
        environment.push_back(std::string("UBSAN_OPTIONS=") + ubsan);
    environment.insert(environment.end(), options.environment.begin(), options.environment.end());

    child = ::fork();
    if (child < 0) systemFailure("fork");
    if (child == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        if (options.closedOutput) ::close(1);
        if (options.user && (::setgroups(0, nullptr) != 0 || ::setgid(*options.user) != 0 ||
                             ::setuid(*options.user) != 0))
            ::_exit(126);
        std::vector<char*> argv{const_cast<char*>(executable.c_str())};
        const std::string origin = options.origin.value_or(host::allowedOrigin);
        if (!options.arguments.empty()) {
            for (auto& argument : options.arguments) argv.push_back(argument.data());
        } else if (!options.noOrigin) {
            argv.push_back(const_cast<char*>(origin.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        ::execve(executable.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    input = in[1];
    output = out[0];
    error = err[0];
}

HostProcess::~HostProcess() {
    if (child > 0 && exitStatus < 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    for (int fd : {input, output, error})
        if (fd >= 0) ::close(fd);
}

void HostProcess::sendRaw(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(input, bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            // A host that has already ended reads nothing more; its status tells the test.
            if (errno == EPIPE) return;
            systemFailure("write to host");
        }
        done += static_cast<std::size_t>(put);
    }
}

void HostProcess::sendBody(const std::string& body) {
    sendRaw(frame(body));
}

void HostProcess::closeInput() {
    if (input >= 0) ::close(input);
    input = -1;
}

std::optional<nlohmann::json> HostProcess::readReply(std::chrono::milliseconds timeout) {
    auto need = [&](std::size_t count) {
        while (pending.size() < count)
            if (!readSome(output, pending, timeout)) return false;
        return true;
    };
    if (!need(4)) {
        if (!pending.empty()) throw std::runtime_error("host ended inside a length prefix");
        return std::nullopt;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(pending.data());
    const std::size_t length = b[0] | b[1] << 8 | b[2] << 16 | std::size_t(b[3]) << 24;
    if (!need(4 + length)) throw std::runtime_error("host ended inside a reply");
    auto reply = nlohmann::json::parse(pending.substr(4, length));
    pending.erase(0, 4 + length);
    return reply;
}

nlohmann::json HostProcess::request(const nlohmann::json& message) {
    send(message);
    auto reply = readReply();
    if (!reply)
        throw std::runtime_error("host ended without a reply to " +
                                 message.dump(-1).substr(0, 200));
    return *reply;
}

int HostProcess::wait(std::chrono::milliseconds timeout) {
    if (exitStatus >= 0) return exitStatus;
    closeInput();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        ::usleep(2000);
    }
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    stdoutRest = pending;
    drain(output, stdoutRest);
    drain(error, stderrText);
    return exitStatus;
}

}  // namespace lumensnap::testing
