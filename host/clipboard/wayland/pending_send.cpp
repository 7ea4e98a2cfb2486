#include "host/clipboard/wayland/pending_send.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <utility>

namespace lumensnap::host {

PendingSend::PendingSend(int fd, std::unique_ptr<TargetReader> target,
                         std::chrono::milliseconds stepTimeout)
    : fd(fd),
      target(std::move(target)),
      stepTimeout(stepTimeout),
      deadline(Clock::now() + stepTimeout),
      buffer(static_cast<std::size_t>(
          std::clamp<std::uint64_t>(this->target->size(), 1, bufferBytes))) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

PendingSend::~PendingSend() {
    ::close(fd);
}

bool PendingSend::advance() noexcept {
    std::size_t written = 0;
    for (;;) {
        if (begin == end) {
            if (written >= turnBytes) return false;
            try {
                end = target->read(buffer);
            } catch (const std::exception&) {
                // A stored file that is gone or changed: this reader gets no more, the
                // holder and the other readers go on.
                return true;
            }
            begin = 0;
            if (end == 0) return true;
        }
        const ssize_t put = ::write(fd, buffer.data() + begin, end - begin);
        if (put > 0) {
            begin += static_cast<std::size_t>(put);
            written += static_cast<std::size_t>(put);
            deadline = Clock::now() + stepTimeout;
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno == EAGAIN) return Clock::now() >= deadline;
        return true;  // the reader has closed its end
    }
}

}  // namespace lumensnap::host
