#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/clipboard/x11/x_connection.h"

namespace lumensnap::testing {

struct ProgramRun {
    int status = -1;
    std::string output;
};

// Runs a program with input on stdin and its standard output collected;
// kills it after the timeout.
ProgramRun runProgram(const std::vector<std::string>& args, const std::string& input,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A connection held for a whole test: an X server whose last client leaves
// resets itself and refuses connections meanwhile (a desktop always has a
// client left). Waits out a reset that the previous test set off.
class ServerKeeper {
  public:
    ServerKeeper();

  private:
    std::optional<host::XConnection> connection;
};

// Sets or unsets an environment variable for one scope and puts the old
// value back.
class EnvironmentVariable {
  public:
    EnvironmentVariable(const char* name, const char* value);
    ~EnvironmentVariable();
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

  private:
    const char* name;
    std::optional<std::string> previous;
};

// Sets or unsets DISPLAY for one scope.
class DisplayVariable : public EnvironmentVariable {
  public:
    explicit DisplayVariable(const char* value) : EnvironmentVariable("DISPLAY", value) {}
};

// A private Xvfb, started as a bare X server is: it resets whenever its last
// client leaves. For a server that stops answering, resets or goes away.
class PrivateServer {
  public:
    PrivateServer();
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    void freeze();  // SIGSTOP: accepts connections, answers nothing
    void stop();    // ends it
    pid_t pid() const { return server; }
    std::string display;

  private:
    pid_t server = -1;
};

// What an independent program sees on the CLIPBOARD: `xclip -o` with this
// target, or nothing when xclip fails (no owner, target refused) or takes
// longer than the timeout.
std::optional<std::string> xclipRead(const std::string& target,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A program that takes text from its standard input, puts it on a clipboard
// and stays in the foreground to serve it. Returns once read gives the text
// back (throws after 10 seconds); the process is ended by the destructor.
class ClipboardOffer {
  public:
    ClipboardOffer(const std::vector<std::string>& command, const std::string& text,
                   const std::function<std::optional<std::string>()>& read);
    ~ClipboardOffer();
    ClipboardOffer(const ClipboardOffer&) = delete;
    ClipboardOffer& operator=(const ClipboardOffer&) = delete;
    pid_t pid() const { return child; }

  private:
    pid_t child = -1;
};

// Puts text on the CLIPBOARD as target with `xclip -i`.
class XclipOffer : public ClipboardOffer {
  public:
    explicit XclipOffer(const std::string& text, const std::string& target = "UTF8_STRING");
};

// The pid that the CLIPBOARD owner's window names in _NET_WM_PID.
std::optional<pid_t> clipboardOwnerPID();

// True once the process has ended (a zombie counts: nobody may reap it).
bool processEnded(pid_t pid, std::chrono::milliseconds wait = std::chrono::seconds(5));

// The processes whose parent is parent, zombies among them.
std::vector<pid_t> childProcesses(pid_t parent);

// Where each open descriptor of a process points (readlink of /proc/PID/fd/N).
std::vector<std::string> openDescriptors(pid_t pid);

// The clipboard holders running with this entry (such as "DISPLAY=:3") in
// their environment, any when it is empty: processes started with the
// holder's argument.
std::vector<pid_t> holderProcesses(const std::string& environmentEntry = "");

// A clipboard manager ("x11" or "wayland") running for one scope: right
// after each change it takes the clipboard over with the same content.
class ClipboardManager {
  public:
    explicit ClipboardManager(const std::string& kind);
    ~ClipboardManager();
    ClipboardManager(const ClipboardManager&) = delete;
    ClipboardManager& operator=(const ClipboardManager&) = delete;

  private:
    pid_t child = -1;
};

// Kills every remembered process that is still running when it goes out of
// scope, so no test leaves a clipboard holder behind.
class ProcessReaper {
  public:
    ~ProcessReaper();
    void remember(pid_t pid) { pids.push_back(pid); }

  private:
    std::vector<pid_t> pids;
};

}  // namespace lumensnap::testing
