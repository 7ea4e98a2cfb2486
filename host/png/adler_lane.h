#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

namespace lumensnap::host {

// Where inflated bytes go to have their Adler-32 summed. A large stream is
// inflated into a ring of windows that a thread of its own sums while the
// next windows are inflated, so the sum costs no time on the inflating thread;
// a small one goes through one window summed where it is filled. The thread
// lives from begin to sum or stop.
class AdlerLane {
  public:
    AdlerLane();
    ~AdlerLane();
    AdlerLane(const AdlerLane&) = delete;
    AdlerLane& operator=(const AdlerLane&) = delete;

    // Starts a stream, summed apart when apart is true and a thread can be had.
    void begin(bool apart);
    // The window to inflate into; waits while every window is still being summed.
    std::span<unsigned char> window();
    // The window last given holds count bytes to sum; the next one is a new window.
    void hand(std::size_t count);
    // Waits until every window is summed: the Adler-32 of the whole stream.
    std::uint32_t sum();
    // Ends the stream unsummed. Never throws.
    void stop() noexcept;

  private:
    static constexpr std::size_t windowSize = 256 * 1024;
    static constexpr std::size_t smallWindowSize = 64 * 1024;
    static constexpr std::size_t windows = 4;

    void run();
    unsigned char* windowAt(std::uint64_t number) const;

    std::unique_ptr<unsigned char[]> storage;
    bool apart = false;
    std::uint32_t adler = 1;
    std::thread summer;
    std::mutex mutex;
    std::condition_variable handed;  // wakes the summer
    std::condition_variable summed;  // wakes the inflater
    std::uint64_t handedCount = 0;
    std::uint64_t summedCount = 0;
    std::array<std::size_t, windows> sizes{};
    bool closing = false;
};

}  // namespace lumensnap::host
