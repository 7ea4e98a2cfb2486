#include "host/storage/batch_expiry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "host/common/bridge_error.h"
#include "host/storage/batch_names.h"
#include "host/storage/file_status.h"

namespace lumensnap::host {

namespace {

constexpr double completeBatchLifetime = 86'400;  // seconds
constexpr double partialBatchLifetime = 600;

double secondsNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// An entry the host may remove: a regular file of the user, or a further
// name of someone else's file (a hard link planted in the batch). Removing
// that name leaves the other user's file as it is, and without it such a
// batch would never age out.
bool isRemovable(const struct stat& entry) {
    return S_ISREG(entry.st_mode) && (entry.st_uid == ::getuid() || entry.st_nlink > 1);
}

}  // namespace

void cleanOld(int root) {
    for (const auto& name : listDirectory(root)) {
        const auto status = statusAt(root, name);
        if (!status || !S_ISDIR(status->st_mode)) continue;
        const double age = secondsNow() - static_cast<double>(status->st_mtim.tv_sec);
        const bool expired = (name.starts_with("batch-") && age > completeBatchLifetime) ||
                             (name.starts_with("partial-") && age > partialBatchLifetime);
        if (!expired) continue;
        try {
            safeRemoveBatch(root, name);
        } catch (...) {
            // Whatever looks foreign stays; the host never deletes what it did not write.
        }
    }
}

void safeRemoveBatch(int root, const std::string& name) {
    if (!isBatchDirectoryName(name)) fail("Refused an unsafe cleanup path.");
    const FileDescriptor folder = openFolderAt(root, name);
    if (!folder.valid()) fail("Refused unsafe batch cleanup.");
    safeRemoveBatch(root, name, folder.get());
}

void safeRemoveBatch(int root, const std::string& name, int folder) {
    if (!isBatchDirectoryName(name)) fail("Refused an unsafe cleanup path.");
    const auto status = statusOf(folder);
    if (!status || !S_ISDIR(status->st_mode) || status->st_uid != ::getuid())
        fail("Refused unsafe batch cleanup.");
    // A folder moved away from its name is no longer the host's to empty.
    const auto stillNamed = [&] {
        const auto named = statusAt(root, name);
        return named && identityOf(*named) == identityOf(*status);
    };
    if (!stillNamed()) fail("Refused unsafe batch cleanup.");

    const auto names = listDirectory(folder);
    for (const auto& entry : names) {
        if (!isBatchEntryName(entry)) fail("Unexpected file in batch; cleanup skipped.");
        const auto entryStatus = statusAt(folder, entry);
        if (!entryStatus || !isRemovable(*entryStatus))
            fail("Unsafe file in batch; cleanup skipped.");
    }

    // Through the folder's own descriptor: these names are the ones just judged,
    // even if the folder's name is swapped meanwhile.
    for (const auto& entry : names)
        if (::unlinkat(folder, entry.c_str(), 0) != 0 && errno != ENOENT)
            throw std::system_error(errno, std::generic_category(), "unlink " + entry);
    const auto named = statusAt(root, name);
    if (!named || identityOf(*named) != identityOf(*status)) fail("Refused unsafe batch cleanup.");
    if (::unlinkat(root, name.c_str(), AT_REMOVEDIR) != 0)
        throw std::system_error(errno, std::generic_category(), "rmdir " + name);
}

}  // namespace lumensnap::host
