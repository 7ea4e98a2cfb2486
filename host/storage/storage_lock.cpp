#include "host/storage/storage_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/common/bridge_error.h"

namespace lumensnap::host {

int lockStorage(const std::filesystem::path& root) {
    const auto path = root / ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) fail("Could not lock private storage.");
    // Judge the object actually opened, not whatever the path names by now.
    struct stat status {};
    const bool safe = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                      status.st_uid == ::getuid() && status.st_nlink == 1 &&
                      (status.st_mode & 077) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!safe) {
        ::close(fd);
        fail("Another copy is active or cache lock is unsafe.");
    }
    return fd;
}

void unlockStorage(int fd) noexcept {
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

}  // namespace lumensnap::host
