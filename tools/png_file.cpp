#include "tools/png_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tools/send_failure.h"

namespace lumensnap::tools {

PngFile::PngFile(std::filesystem::path path) : location(std::move(path)) {
    fd = ::open(location.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw SendFailure("cannot read " + location.string() + ": " + std::strerror(errno));
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw SendFailure("cannot read " + location.string() + ": not a regular file");
    }
    bytes = static_cast<std::uint64_t>(status.st_size);
}

PngFile::PngFile(PngFile&& other) noexcept
    : location(std::move(other.location)), fd(other.fd), bytes(other.bytes) {
    other.fd = -1;
}

PngFile::~PngFile() {
    if (fd >= 0) ::close(fd);
}

void PngFile::readNext(std::span<unsigned char> piece) {
    std::size_t done = 0;
    while (done < piece.size()) {
        const ssize_t got = ::read(fd, piece.data() + done, piece.size() - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw SendFailure("cannot read " + location.string() + ": " + std::strerror(errno));
        }
        if (got == 0)
            throw SendFailure(location.string() + " became shorter while it was being sent");
        done += static_cast<std::size_t>(got);
    }
}

}  // namespace lumensnap::tools
