#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace lumensnap::tools {

// A host process started the way the browser starts it: the origin as its one
// argument, framed messages on its stdin and stdout, its stderr shared with ours.
class HostPeer {
  public:
    static constexpr std::chrono::milliseconds replyTimeout{30'000};

    HostPeer(const std::filesystem::path& executable, const std::string& origin,
             std::chrono::milliseconds timeout = replyTimeout);
    // Ends the host if it is still running: input closed, then killed after a grace period.
    ~HostPeer();
    HostPeer(const HostPeer&) = delete;
    HostPeer& operator=(const HostPeer&) = delete;

    // Sends one JSON body as one frame and returns the body of the host's reply.
    // Throws SendFailure when the host went away or did not answer in time.
    std::string request(std::string_view body);

    // Closes the host's input, as the browser does on disconnect, and returns
    // its exit status (128 + signal when it had to be killed).
    int finish();

  private:
    int waitForExit(std::chrono::milliseconds grace);
    std::string endedWithoutReply();

    pid_t child = -1;
    int toHost = -1;
    int fromHost = -1;
    std::chrono::milliseconds timeout;
    int exitStatus = -1;
};

}  // namespace lumensnap::tools
