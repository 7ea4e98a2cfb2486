#pragma once

#include <sys/types.h>

#include <chrono>

#include "host/clipboard/holder_request.h"

namespace lumensnap::host {

// A holder's program started ahead of its request: loaded, it waits for the
// request, so that the write that follows only waits for the clipboard itself.
// Dropped unused, it is ended.
class StartedHolder {
  public:
    // Throws std::system_error when the program cannot be started.
    StartedHolder();
    ~StartedHolder();
    StartedHolder(StartedHolder&& other) noexcept;
    StartedHolder& operator=(StartedHolder&&) = delete;
    StartedHolder(const StartedHolder&) = delete;

    // Still waiting for its request, and young enough to be sure to wait a
    // while more (the holder gives up on a request that does not come).
    bool waiting() const noexcept;

  private:
    friend class ClipboardHolder;
    int control = -1;
    pid_t first = -1;  // the process started, which forks the holder and ends
    std::chrono::steady_clock::time_point started;
};

// The detached process that owns the clipboard and serves the file list after
// the host has exited (a Linux clipboard is served only while its owner
// lives). It runs in its own session as a fresh program (the host's own
// executable started anew), so it holds no descriptor and no buffer of the
// host's, and ends when another client takes the clipboard, its display
// connection breaks, it is released, or its lifetime ends.
class ClipboardHolder {
  public:
    struct Timeouts {
        std::chrono::milliseconds ownership;  // from start until the holder owns the clipboard
        std::chrono::milliseconds release;    // for the holder to end when released
    };

    // Hands the request to a started holder and waits until it reports that
    // it owns the clipboard. Throws HolderError (or std::system_error) when it
    // does not; no holder is then left.
    ClipboardHolder(const HolderRequest& request, const Timeouts& timeouts, StartedHolder started);
    // The same with a holder started now.
    ClipboardHolder(const HolderRequest& request, const Timeouts& timeouts)
        : ClipboardHolder(request, timeouts, StartedHolder()) {}
    // Lets go of the holder, which keeps serving.
    ~ClipboardHolder();
    ClipboardHolder(const ClipboardHolder&) = delete;
    ClipboardHolder& operator=(const ClipboardHolder&) = delete;

    // Makes the holder end, which hands the clipboard back to nobody if it
    // still owns it; kills it when it does not end in time. Never throws.
    void release() noexcept;

    pid_t pid() const { return holderPID; }

  private:
    // Kills the holder if it is still alive, without any risk of hitting a
    // process that reused its pid.
    void kill() noexcept;
    // True when the holder has closed its end of the control socket.
    bool ended(std::chrono::steady_clock::time_point deadline) noexcept;

    int control = -1;
    pid_t holderPID = -1;
    Timeouts timeouts;
};

}  // namespace lumensnap::host
