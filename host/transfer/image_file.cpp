#include "host/transfer/image_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/common/system_calls.h"

namespace lumensnap::host {

namespace {

// Whether `name` in the folder is, not followed, the file `written` with its
// one link and exactly `size` bytes.
bool namesWholeFile(int folder, const char* name, const struct stat& written, std::size_t size) {
    const auto named = statusAt(folder, name);
    return named && identityOf(*named) == identityOf(written) && S_ISREG(named->st_mode) &&
           named->st_nlink == 1 && named->st_size == static_cast<off_t>(size);
}

}  // namespace

std::optional<FileIdentity> storeImageFile(int folder, const char* name, const char* temporaryName,
                                           std::span<const unsigned char> bytes) {
    FileDescriptor file(retryOnInterrupt([&] {
        return ::openat(folder, temporaryName,
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    }));
    // Whatever already has the temporary name is not ours to write or remove.
    if (!file.valid()) return std::nullopt;
    // The umask may have taken bits away; the mode must be exactly 0600.
    bool whole = ::fchmod(file.get(), 0600) == 0 && writeAll(file.get(), bytes);
    const auto written = statusOf(file.get());
    whole = whole && written && namesWholeFile(folder, temporaryName, *written, bytes.size());
    whole = ::close(file.release()) == 0 && whole;
    whole = whole && ::renameat2(folder, temporaryName, folder, name, RENAME_NOREPLACE) == 0;
    // A rename moves whatever the name holds at that instant: it must have been this file.
    if (whole && namesWholeFile(folder, name, *written, bytes.size())) return identityOf(*written);
    // Only this file's name is taken back, never followed (unlinkat removes the name itself).
    const auto left = statusAt(folder, temporaryName);
    if (written && left && identityOf(*left) == identityOf(*written))
        ::unlinkat(folder, temporaryName, 0);
    return std::nullopt;
}

}  // namespace lumensnap::host
