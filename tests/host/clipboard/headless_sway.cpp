#include "tests/host/clipboard/headless_sway.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "tests/host/clipboard/clipboard_probe.h"

namespace lumensnap::testing {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uid_t nobody = 65534;
const char* const variables[3] = {"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "DISPLAY"};

bool onPath(const char* program) {
    for (const char* folder : {"/usr/bin", "/usr/local/bin", "/bin"})
        if (::access((std::string(folder) + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

std::string readWhole(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

bool HeadlessSway::available() {
    return onPath("sway") && onPath("setpriv") && onPath("wl-paste") && onPath("Xwayland");
}

HeadlessSway::HeadlessSway() {
    char pattern[] = "/tmp/lumensnap-sway-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    folder = pattern;
    ::chmod(folder.c_str(), 0755);
    runtime = folder / "run";
    const fs::path home = folder / "home";
    fs::create_directory(runtime);
    fs::create_directory(home);
    ::chmod(runtime.c_str(), 0700);
    if (::chown(runtime.c_str(), nobody, nobody) != 0 || ::chown(home.c_str(), nobody, nobody) != 0)
        throw std::runtime_error("chown to 65534 needs root");
    const fs::path config = folder / "config";
    // sway puts its Xwayland's display into the environment of what it runs.
    std::ofstream(config) << "xwayland enable\n"
                          << "exec sh -c 'printf %s \"$DISPLAY\" > " << (runtime / "x-display.new")
                          << " && mv " << (runtime / "x-display.new") << " "
                          << (runtime / "x-display") << "'\n";
    ::chmod(config.c_str(), 0644);

    const std::string log = (folder / "sway.log").string();
    sway = ::fork();
    if (sway == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::dup2(null, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        const std::string homeVariable = "HOME=" + home.string();
        const std::string runtimeVariable = "XDG_RUNTIME_DIR=" + runtime.string();
        std::vector<std::string> environment = {"PATH=/usr/bin:/bin",
                                                homeVariable,
                                                runtimeVariable,
                                                "WLR_BACKENDS=headless",
                                                "WLR_LIBINPUT_NO_DEVICES=1",
                                                "WLR_RENDERER=pixman"};
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        const std::string configPath = config.string();
        const char* argv[] = {"setpriv",          "--reuid=65534", "--regid=65534",
                              "--clear-groups",   "sway",          "-c",
                              configPath.c_str(), nullptr};
        ::execve("/usr/bin/setpriv", const_cast<char* const*>(argv), envp.data());
        ::_exit(127);
    }

    const auto deadline = Clock::now() + std::chrono::seconds(20);
    for (;;) {
        for (const auto& entry : fs::directory_iterator(runtime)) {
            const auto name = entry.path().filename().string();
            if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos &&
                entry.is_socket())
                socketName = name;
        }
        if (!socketName.empty() && fs::exists(runtime / "x-display")) break;
        if (Clock::now() > deadline || ::waitpid(sway, nullptr, WNOHANG) == sway) {
            const std::string output = readWhole(log);
            stop();
            fs::remove_all(folder);
            throw std::runtime_error("headless sway did not start:\n" + output);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    xwayland = readWhole(runtime / "x-display");

    for (int i = 0; i < 3; ++i)
        if (const char* value = std::getenv(variables[i])) previous[i] = value;
    ::setenv("WAYLAND_DISPLAY", socketName.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("DISPLAY", xwayland.c_str(), 1);
}

HeadlessSway::~HeadlessSway() {
    stop();
    for (int i = 0; i < 3; ++i) {
        if (previous[i])
            ::setenv(variables[i], previous[i]->c_str(), 1);
        else
            ::unsetenv(variables[i]);
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

std::optional<std::string> HeadlessSway::xclipRead(const std::string& target) {
    const std::vector<std::string> asNobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                               "--clear-groups"};
    if (focusedWindow < 0) {
        focusedWindow = ::fork();
        if (focusedWindow == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534",
                    "--clear-groups", LUMENSNAP_X11_WINDOW, nullptr);
            ::_exit(127);
        }
    }
    auto command = asNobody;
    for (const char* word : {"xclip", "-o", "-selection", "clipboard", "-t"})
        command.push_back(word);
    command.push_back(target);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        const auto run = runProgram(command, "");
        if (run.status == 0) return run.output;
        if (Clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void HeadlessSway::stop() {
    if (focusedWindow > 0) {
        ::kill(focusedWindow, SIGKILL);
        ::waitpid(focusedWindow, nullptr, 0);
        focusedWindow = -1;
    }
    if (sway <= 0) return;
    ::kill(sway, SIGCONT);
    ::kill(sway, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (::waitpid(sway, nullptr, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(sway, SIGKILL);
            ::waitpid(sway, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    sway = -1;
}

std::vector<pid_t> HeadlessSway::processes() const {
    std::vector<pid_t> own;
    for (const pid_t pid : {sway, focusedWindow})
        if (pid > 0) own.push_back(pid);
    return own;
}

void HeadlessSway::freeze() {
    if (sway > 0) ::kill(sway, SIGSTOP);
}

std::optional<std::string> wlPaste(const std::string& type, std::chrono::milliseconds timeout) {
    const auto run = runProgram({"wl-paste", "--no-newline", "--type", type}, "", timeout);
    if (run.status != 0) return std::nullopt;
    return run.output;
}

std::optional<std::string> wlPasteTypes() {
    const auto run = runProgram({"wl-paste", "--list-types"}, "");
    if (run.status != 0) return std::nullopt;
    return run.output;
}

StalledPaste::StalledPaste(const std::string& type) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(ends[1], 1);
        ::dup2(null, 2);
        ::execlp("wl-paste", "wl-paste", "--no-newline", "--type", type.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(ends[1]);
    output = ends[0];
}

StalledPaste::~StalledPaste() {
    if (output >= 0) ::close(output);
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
}

std::optional<std::string> StalledPaste::finish(std::chrono::milliseconds timeout) {
    std::string got;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd target{output, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&target, 1, int(left.count())) <= 0) return std::nullopt;
        char chunk[65536];
        const ssize_t read = ::read(output, chunk, sizeof chunk);
        if (read < 0) return std::nullopt;
        if (read == 0) break;
        got.append(chunk, std::size_t(read));
    }
    int status = 0;
    ::waitpid(std::exchange(child, -1), &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return got;
}

WlCopyOffer::WlCopyOffer(const std::string& text, const std::string& type)
    : ClipboardOffer({"wl-copy", "--foreground", "--type", type}, text,
                     [&] { return wlPaste(type); }) {}

}  // namespace lumensnap::testing
