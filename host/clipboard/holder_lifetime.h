#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace lumensnap::host {

// The latest wall-clock second (since 1970) at which a holder may still offer
// these files: their batch folder's own time plus lifetime, less margin. The
// sweep removes a batch once the wall clock is more than a day past the
// folder's modification time, and that time only moves forward while the
// batch is completed, so ending here ends the offer before its files can go.
// The earlier of modification and change time counts, and the now of the wall
// clock when a folder cannot be looked at.
std::int64_t offerDeadline(const std::vector<std::filesystem::path>& files,
                           std::chrono::seconds lifetime, std::chrono::seconds margin);

// When a holder stops serving: after its lifetime on a clock that counts
// suspend, or at its wall-clock deadline, whichever comes first. Both are
// timer descriptors to poll, so a wall clock that steps past the deadline
// ends the holder at once.
class HolderLifetime {
  public:
    HolderLifetime(std::chrono::seconds lifetime, std::int64_t wallDeadline);
    ~HolderLifetime();
    HolderLifetime(const HolderLifetime&) = delete;
    HolderLifetime& operator=(const HolderLifetime&) = delete;

    bool over() const;
    // The descriptors to poll; either becomes readable when the lifetime ends.
    int steadyTimer() const { return steady; }
    int wallTimer() const { return wall; }

  private:
    std::int64_t steadyEnd;  // CLOCK_BOOTTIME nanoseconds
    std::int64_t wallEnd;    // CLOCK_REALTIME seconds
    int steady = -1;
    int wall = -1;
};

}  // namespace lumensnap::host
