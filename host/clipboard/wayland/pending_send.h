#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "host/clipboard/target_reader.h"

namespace lumensnap::host {

// One reader's copy of one target, written through its pipe as the reader
// takes it: pulled from the target's own reader into a small buffer, so that
// no large target is ever held whole, however many readers there are. Each
// step that moves bytes starts a fresh deadline: a reader that keeps reading
// gets everything however long it takes, and one that stops holds up nobody
// but itself until its deadline.
class PendingSend {
  public:
    using Clock = std::chrono::steady_clock;

    // The most that one buffer holds; a target smaller than this gets a buffer of its size.
    static constexpr std::size_t bufferBytes = 64 * 1024;
    // The most that one call of advance writes, so that one fast reader of a large target
    // leaves the holder's other work its turn.
    static constexpr std::size_t turnBytes = 256 * 1024;

    // Takes over fd once made (it is closed when the send ends) and makes it non-blocking;
    // target is not null.
    PendingSend(int fd, std::unique_ptr<TargetReader> target,
                std::chrono::milliseconds stepTimeout);
    ~PendingSend();
    PendingSend(const PendingSend&) = delete;
    PendingSend& operator=(const PendingSend&) = delete;

    int descriptor() const { return fd; }
    // Until when the reader may leave the pipe full.
    Clock::time_point due() const { return deadline; }

    // Writes what the pipe takes now, at most turnBytes; true once nothing more is to be done:
    // every byte written, the reader gone, the step's deadline passed, or a stored file that
    // could not be read as it was. Never throws.
    bool advance() noexcept;

  private:
    int fd;
    std::unique_ptr<TargetReader> target;
    const std::chrono::milliseconds stepTimeout;
    Clock::time_point deadline;
    std::vector<char> buffer;
    std::size_t begin = 0;  // the buffer's bytes from begin to end are still to be written
    std::size_t end = 0;
};

}  // namespace lumensnap::host
