#include "host/common/system_calls.h"

#include <unistd.h>

namespace lumensnap::host {

void FileDescriptor::reset(int next) noexcept {
    if (fd >= 0) ::close(fd);
    fd = next;
}

bool writeAll(int fd, std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        const ssize_t written =
            retryOnInterrupt([&] { return ::write(fd, bytes.data(), bytes.size()); });
        if (written < 0) return false;
        if (written == 0) {
            errno = EIO;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

bool writeAll(int fd, std::span<const char> bytes) {
    return writeAll(fd, std::span<const unsigned char>(
                            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

}  // namespace lumensnap::host
