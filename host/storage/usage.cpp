#include "host/storage/usage.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "host/storage/file_status.h"

namespace lumensnap::host {

std::int64_t diskBytes(int root) {
    std::int64_t total = 0;
    for (const auto& batch : listDirectory(root)) {
        const auto status = statusAt(root, batch);
        if (!status || !S_ISDIR(status->st_mode)) continue;
        // A batch that cannot be listed leaves the count unknown, and its bytes would
        // escape the ceiling: the measurement fails instead.
        const FileDescriptor folder = openFolderAt(root, batch);
        if (!folder.valid())
            throw std::system_error(errno, std::generic_category(), "open " + batch);
        total += folderBytes(folder.get());
    }
    return total;
}

std::int64_t folderBytes(int folder) {
    std::int64_t total = 0;
    for (const auto& name : listDirectory(folder)) {
        const auto entry = statusAt(folder, name);
        if (entry && S_ISREG(entry->st_mode)) total += entry->st_size;
    }
    return total;
}

}  // namespace lumensnap::host
