// The do-nothing native host of `make bench-browser`: it reads framed messages
// and answers every one with {"ok":true} until its input ends, so that the
// browser's own cost of a batch can be told from the host's.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <memory>

#include "host/common/limits.h"

namespace {

bool readAll(int fd, char* out, std::size_t count) {
    while (count > 0) {
        const ssize_t got = ::read(fd, out, count);
        if (got <= 0) return false;
        out += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

bool writeAll(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t put = ::write(fd, bytes, count);
        if (put <= 0) return false;
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

int main() {
    constexpr auto maxBody = static_cast<std::size_t>(lumensnap::host::maxMessage);
    const std::unique_ptr<char[]> body(new char[maxBody]);
    static const char reply[] = "\x0b\x00\x00\x00{\"ok\":true}";
    // The same room in the input pipe as the host makes, so that the browser
    // writes to both alike.
    ::fcntl(0, F_SETPIPE_SZ, static_cast<int>(maxBody + 4));
    unsigned char prefix[4];
    while (readAll(0, reinterpret_cast<char*>(prefix), 4)) {
        const std::uint32_t length =
            prefix[0] | prefix[1] << 8 | prefix[2] << 16 | std::uint32_t(prefix[3]) << 24;
        if (length > maxBody || !readAll(0, body.get(), length)) return 1;
        if (!writeAll(1, reply, sizeof reply - 1)) return 1;
    }
    return 0;
}
