#include "host/storage/storage_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/common/bridge_error.h"
#include "host/storage/file_status.h"

namespace lumensnap::host {

namespace {

constexpr const char* lockName = ".lock";
constexpr int openFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

FileDescriptor lockStorage(int root) {
    const auto before = statusAt(root, lockName);
    FileDescriptor fd;
    if (!before) {
        fd.reset(retryOnInterrupt(
            [&] { return ::openat(root, lockName, openFlags | O_CREAT | O_EXCL, 0600); }));
        if (!fd.valid()) fail("Could not lock private storage.");
    } else {
        // A device, a pipe or a link is never opened at all; each keeps the
        // refusal that opening it used to give.
        const auto type = before->st_mode & S_IFMT;
        if (type == S_IFLNK || type == S_IFDIR || type == S_IFSOCK)
            fail("Could not lock private storage.");
        if (type != S_IFREG) fail("Another copy is active or cache lock is unsafe.");
        fd.reset(retryOnInterrupt([&] { return ::openat(root, lockName, openFlags); }));
        if (!fd.valid()) fail("Could not lock private storage.");
    }
    // Judge the object actually opened, and that it is the one judged before.
    const auto status = statusOf(fd.get());
    const bool safe = status && S_ISREG(status->st_mode) &&
                      (!before || identityOf(*before) == identityOf(*status)) &&
                      status->st_uid == ::getuid() && status->st_nlink == 1 &&
                      (status->st_mode & 077) == 0 && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
    if (!safe) fail("Another copy is active or cache lock is unsafe.");
    return fd;
}

}  // namespace lumensnap::host
