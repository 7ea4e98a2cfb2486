#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <utility>

namespace lumensnap::host {

// Checks one image (inspectPNG) on a second thread while its chunks are still
// arriving, so that inflating what has come overlaps receiving what follows.
// The thread lives from the image's start to its end: commit, and the start of
// the clipboard holder, happen with the host single-threaded again.
class ImageCheck {
  public:
    ImageCheck() = default;
    ~ImageCheck();
    ImageCheck(const ImageCheck&) = delete;
    ImageCheck& operator=(const ImageCheck&) = delete;

    // Starts checking bytes, of which only those reported by arrived may be
    // read. They must stay where they are, unchanged once reported, until
    // finish or cancel.
    void start(std::span<const unsigned char> bytes);
    // The first count bytes are there and final.
    void arrived(std::size_t count);
    // Once every byte has arrived: the image's (width, height), or the refusal
    // inspectPNG gives the whole bytes, thrown.
    std::pair<std::int64_t, std::int64_t> finish();
    // Stops the check under way, if any, and waits for it. Never throws.
    void cancel() noexcept;

  private:
    class Arrival;

    void check() noexcept;
    bool awaitThrough(std::size_t end);

    std::span<const unsigned char> bytes;
    std::atomic<std::size_t> available{0};
    std::mutex mutex;
    std::condition_variable moved;
    bool calledOff = false;
    std::thread checker;
    bool checkedHere = false;  // no second thread could be had: finish checks alone
    std::pair<std::int64_t, std::int64_t> dimensions;
    std::exception_ptr refusal;
};

}  // namespace lumensnap::host
