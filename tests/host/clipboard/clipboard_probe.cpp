#include "tests/host/clipboard/clipboard_probe.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "host/clipboard/holder_main.h"

namespace lumensnap::testing {

namespace {

using Clock = std::chrono::steady_clock;

// A file under /proc; a process may end while it is looked at, and what cannot be read is
// then empty.
std::string fileOf(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    ::close(fd);
    return text;
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& args, const std::string& input,
                      std::chrono::milliseconds timeout) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        std::vector<char*> argv;
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    [[maybe_unused]] auto put = ::write(in[1], input.data(), input.size());
    ::close(in[1]);
    ProgramRun run;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd target{out[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&target, 1, int(left.count())) <= 0) {
            ::kill(child, SIGKILL);
            break;
        }
        char buffer[65536];
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got <= 0) break;
        run.output.append(buffer, std::size_t(got));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

namespace {

char processState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

}  // namespace

EnvironmentVariable::EnvironmentVariable(const char* name, const char* value) : name(name) {
    if (const char* old = std::getenv(name)) previous = old;
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

EnvironmentVariable::~EnvironmentVariable() {
    if (previous)
        ::setenv(name, previous->c_str(), 1);
    else
        ::unsetenv(name);
}

PrivateServer::PrivateServer() {
    int ready[2];
    if (::pipe(ready)) throw std::runtime_error("pipe");
    server = ::fork();
    if (server == 0) {
        ::close(ready[0]);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        const std::string fd = std::to_string(ready[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", nullptr);
        ::_exit(127);
    }
    ::close(ready[1]);
    std::string number;
    char c;
    pollfd target{ready[0], POLLIN, 0};
    while (::poll(&target, 1, 10'000) > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(ready[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    display = ":" + number;
}

PrivateServer::~PrivateServer() {
    if (server < 0) return;
    ::kill(server, SIGCONT);
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
}

void PrivateServer::freeze() {
    ::kill(server, SIGSTOP);
}

void PrivateServer::stop() {
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    server = -1;
}

ServerKeeper::ServerKeeper() {
    connection.emplace(Clock::now() + std::chrono::seconds(5));
}

std::optional<std::string> xclipRead(const std::string& target, std::chrono::milliseconds timeout) {
    const auto run =
        runProgram({"xclip", "-o", "-selection", "clipboard", "-t", target}, "", timeout);
    if (run.status != 0) return std::nullopt;
    return run.output;
}

ClipboardOffer::ClipboardOffer(const std::vector<std::string>& command, const std::string& text,
                               const std::function<std::optional<std::string>()>& read) {
    std::vector<char*> argv;
    for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    int in[2];
    if (::pipe2(in, O_CLOEXEC)) throw std::runtime_error("pipe");
    child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(in[0], 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    [[maybe_unused]] auto put = ::write(in[1], text.data(), text.size());
    ::close(in[1]);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (read() != text) {
        if (Clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            throw std::runtime_error(command[0] + " did not take the clipboard");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

ClipboardOffer::~ClipboardOffer() {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

XclipOffer::XclipOffer(const std::string& text, const std::string& target)
    : ClipboardOffer({"xclip", "-i", "-selection", "clipboard", "-t", target, "-quiet"}, text,
                     [&] { return xclipRead(target); }) {}

std::optional<pid_t> clipboardOwnerPID() {
    using lumensnap::host::XConnection;
    const auto deadline = XConnection::Clock::now() + std::chrono::seconds(5);
    XConnection x(deadline);
    const auto atoms = x.atoms({"CLIPBOARD", "_NET_WM_PID"}, deadline);
    const auto owner = x.reply<xcb_get_selection_owner_reply_t>(
        xcb_get_selection_owner(x.get(), atoms[0]).sequence, deadline);
    if (owner->owner == XCB_WINDOW_NONE) return std::nullopt;
    const auto pid = x.reply<xcb_get_property_reply_t>(
        xcb_get_property(x.get(), 0, owner->owner, atoms[1], XCB_ATOM_CARDINAL, 0, 1).sequence,
        deadline);
    if (xcb_get_property_value_length(pid.get()) != 4) return std::nullopt;
    return static_cast<pid_t>(
        *static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get())));
}

bool processEnded(pid_t pid, std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    for (;;) {
        const char state = processState(pid);
        if (state == 0 || state == 'Z' || state == 'X') return true;
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<std::string> openDescriptors(pid_t pid) {
    std::vector<std::string> targets;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return targets;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        char target[4096];
        const ssize_t length =
            ::readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target);
        if (length > 0) targets.emplace_back(target, std::size_t(length));
    }
    ::closedir(dir);
    return targets;
}

std::vector<pid_t> childProcesses(pid_t parent) {
    std::vector<pid_t> children;
    DIR* proc = ::opendir("/proc");
    if (!proc) return children;
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        // The fourth field of stat, after the command in parentheses.
        const std::string stat = fileOf("/proc/" + std::string(entry->d_name) + "/stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            children.push_back(pid);
    }
    ::closedir(proc);
    return children;
}

std::vector<pid_t> holderProcesses(const std::string& environmentEntry) {
    std::vector<pid_t> holders;
    DIR* proc = ::opendir("/proc");
    if (!proc) return holders;
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        const std::string base = "/proc/" + std::string(entry->d_name);
        const std::string arguments = fileOf(base + "/cmdline");
        const auto first = arguments.find('\0');
        if (first == std::string::npos ||
            arguments.compare(first + 1, std::string::npos,
                              std::string(host::holderArgument) + '\0') != 0)
            continue;
        const std::string environment = '\0' + fileOf(base + "/environ");
        if (!environmentEntry.empty() &&
            environment.find('\0' + environmentEntry + '\0') == std::string::npos)
            continue;
        if (!processEnded(pid, std::chrono::milliseconds(0))) holders.push_back(pid);
    }
    ::closedir(proc);
    return holders;
}

ClipboardManager::ClipboardManager(const std::string& kind) {
    child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(LUMENSNAP_CLIPBOARD_MANAGER, "test_clipboard_manager", kind.c_str(), nullptr);
        ::_exit(127);
    }
}

ClipboardManager::~ClipboardManager() {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

ProcessReaper::~ProcessReaper() {
    for (const pid_t pid : pids)
        if (pid > 0 && !processEnded(pid, std::chrono::milliseconds(0))) ::kill(pid, SIGKILL);
}

}  // namespace lumensnap::testing
