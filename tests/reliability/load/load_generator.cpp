// Makes the machine busy the way a desktop under a build is: a busy loop on every processor and
// more, a process that allocates, touches and frees memory, and X clients that connect and
// disconnect in a tight loop. Runs a command under that load and ends with its status, or,
// without a command, runs until it is stopped.
//
//   load_generator [--busy N] [--no-memory] [--no-x-clients] [-- COMMAND ARGS...]
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

volatile sig_atomic_t stopRequested = 0;

extern "C" void requestStop(int) {
    stopRequested = 1;
}

[[noreturn]] void spin() {
    // The empty statement with a memory clobber keeps the compiler from dropping the loop.
    for (;;) asm volatile("" ::: "memory");
}

[[noreturn]] void churnMemory() {
    constexpr std::size_t block = 64u << 20;
    for (;;) {
        auto* bytes = static_cast<volatile char*>(std::malloc(block));
        if (bytes)
            for (std::size_t i = 0; i < block; i += 4096) bytes[i] = static_cast<char>(i);
        std::free(const_cast<char*>(bytes));
    }
}

// A client that arrives as another leaves, over and over; nothing when no display answers.
[[noreturn]] void churnXClients() {
    for (;;) {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        const bool failed = xcb_connection_has_error(connection);
        xcb_disconnect(connection);
        if (failed) ::usleep(10'000);
    }
}

pid_t startChild(void (*work)()) {
    const pid_t child = ::fork();
    if (child == 0) {
        // Never outlives the generator, whatever ends it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() == 1) ::_exit(0);
        work();
    }
    return child;
}

int usage() {
    std::cerr
        << "usage: load_generator [--busy N] [--no-memory] [--no-x-clients] [-- COMMAND...]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    long busy = std::thread::hardware_concurrency() + 2;
    bool memory = true, xClients = true;
    int commandAt = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--busy" && i + 1 < argc) {
            busy = std::strtol(argv[++i], nullptr, 10);
        } else if (option == "--no-memory") {
            memory = false;
        } else if (option == "--no-x-clients") {
            xClients = false;
        } else if (option == "--" && i + 1 < argc) {
            commandAt = i + 1;
            break;
        } else {
            return usage();
        }
    }
    struct sigaction action {};
    action.sa_handler = requestStop;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    std::vector<pid_t> load;
    for (long i = 0; i < busy; ++i) load.push_back(startChild(spin));
    if (memory) load.push_back(startChild(churnMemory));
    if (xClients && std::getenv("DISPLAY")) load.push_back(startChild(churnXClients));

    int status = 0;
    if (commandAt > 0) {
        const pid_t command = ::fork();
        if (command == 0) {
            ::execvp(argv[commandAt], argv + commandAt);
            std::cerr << "load_generator: cannot run " << argv[commandAt] << "\n";
            ::_exit(127);
        }
        int waited = 0;
        while (::waitpid(command, &waited, 0) < 0 && errno == EINTR) {
            if (stopRequested) ::kill(command, SIGTERM);
        }
        status = WIFEXITED(waited) ? WEXITSTATUS(waited) : 128 + WTERMSIG(waited);
    } else {
        while (!stopRequested) ::pause();
    }
    for (const pid_t child : load) ::kill(child, SIGKILL);
    for (const pid_t child : load) ::waitpid(child, nullptr, 0);
    return status;
}
