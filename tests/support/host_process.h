#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumensnap::testing {

// The layout's cache base folder for a home (e.g. ~/Library/Caches), and the
// host's cache root below it.
std::filesystem::path cacheBaseIn(const std::filesystem::path& home);
std::filesystem::path cacheRootIn(const std::filesystem::path& home);

// A fresh private home folder (with the layout's cache base folder) under /tmp, removed on
// destruction.
class TemporaryHome {
  public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const std::filesystem::path& path() const { return home; }
    std::filesystem::path cacheRoot() const { return cacheRootIn(home); }

  private:
    std::filesystem::path home;
};

// The built lumensnap-host, started as the browser starts it, with pipes on
// stdin, stdout and stderr.
class HostProcess {
  public:
    struct Options {
        std::filesystem::path home = {};
        std::optional<std::string> origin = {};     // default: the build's allowed origin
        bool noOrigin = false;                      // start with no argument at all
        std::vector<std::string> arguments = {};    // when given, these instead of the origin
        std::filesystem::path executable = {};      // default: the built host
        bool keepDisplay = true;                    // pass DISPLAY on
        std::vector<std::string> environment = {};  // further NAME=value entries
        bool closedOutput = false;                  // start with descriptor 1 closed
        std::optional<uid_t> user = {};             // run as this user (and its group); needs root
    };

    explicit HostProcess(Options options);
    ~HostProcess();  // kills the process if still running
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    void sendRaw(const std::string& bytes);  // no framing added
    void sendBody(const std::string& body);  // one frame
    void send(const nlohmann::json& message) { sendBody(message.dump()); }
    void closeInput();

    // The next reply frame, or nothing when stdout ended; throws after the timeout.
    std::optional<nlohmann::json> readReply(
        std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // send + readReply, expecting a reply.
    nlohmann::json request(const nlohmann::json& message);

    // Closes stdin (unless already closed), waits and returns the exit status
    // (128 + signal when killed); everything left on stdout and stderr is collected.
    int wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    const std::string& leftoverOutput() const { return stdoutRest; }
    const std::string& standardError() const { return stderrText; }
    pid_t pid() const { return child; }

  private:
    pid_t child = -1;
    int input = -1;
    int output = -1;
    int error = -1;
    std::string stdoutRest;
    std::string stderrText;
    std::string pending;  // stdout bytes read but not yet returned
    int exitStatus = -1;
};

// Path of the built host (set by CMake through LUMENSNAP_HOST_PATH).
std::filesystem::path builtHost();

// Frames a JSON body the way the browser does: 4-byte little-endian length, then the body.
std::string frame(const std::string& body);

// Reads a whole file.
std::string readFile(const std::filesystem::path& path);

// Octal permission bits of a path (lstat), e.g. 0700.
unsigned modeOf(const std::filesystem::path& path);

// Hands a folder and everything in it (links themselves, never their targets) to a user.
void handOver(const std::filesystem::path& top, uid_t user);

}  // namespace lumensnap::testing
