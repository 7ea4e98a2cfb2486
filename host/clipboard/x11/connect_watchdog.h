#pragma once

#include <time.h>

#include <chrono>

namespace lumensnap::host {

// Bounds the one X call that takes no deadline: xcb_connect waits for the
// server's setup reply for as long as it takes. While a watchdog lives, the
// first descriptor opened after it (the socket that xcb_connect makes, the
// host being single-threaded) is shut down when the timeout passes, so a
// server that accepts but never answers makes the connection fail instead of
// hanging the host.
class ConnectWatchdog {
  public:
    explicit ConnectWatchdog(std::chrono::milliseconds timeout);
    ~ConnectWatchdog();
    ConnectWatchdog(const ConnectWatchdog&) = delete;
    ConnectWatchdog& operator=(const ConnectWatchdog&) = delete;

  private:
    timer_t timer{};
    bool armed = false;
};

}  // namespace lumensnap::host
