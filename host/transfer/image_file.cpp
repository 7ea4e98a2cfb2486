#include "host/transfer/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumensnap::host {

namespace {

// Image positions run from 1, so "000.png" never names a stored image; and
// since it matches the names a batch may hold, a copy left by a killed host
// does not keep the expiry sweep from removing the batch.
constexpr const char* temporaryName = "000.png";

}  // namespace

void ImageFile::create(int heldFolder) {
    discard();
    folder = heldFolder;
    file.reset(retryOnInterrupt([&] {
        return ::openat(folder, temporaryName,
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    }));
    // The umask may have taken bits away; the mode must be exactly 0600.
    failed = !file.valid() || ::fchmod(file.get(), 0600) != 0;
}

void ImageFile::append(std::span<const unsigned char> bytes) {
    if (!failed) failed = !writeAll(file.get(), bytes);
}

std::optional<FileIdentity> ImageFile::finish(const char* name) {
    if (!file.valid()) return std::nullopt;
    const auto status = statusOf(file.get());
    bool saved = !failed && status.has_value();
    saved = ::close(file.release()) == 0 && saved;
    saved = saved && ::renameat(folder, temporaryName, folder, name) == 0;
    if (!saved) {
        ::unlinkat(folder, temporaryName, 0);
        return std::nullopt;
    }
    return identityOf(*status);
}

void ImageFile::discard() noexcept {
    if (!file.valid()) return;
    file.reset();
    ::unlinkat(folder, temporaryName, 0);
}

}  // namespace lumensnap::host
