#include "host/storage/usage.h"

#include <sys/stat.h>

#include "host/storage/file_status.h"

namespace lumensnap::host {

std::int64_t diskBytes(const std::filesystem::path& root) {
    std::int64_t total = 0;
    for (const auto& batch : listDirectory(root)) {
        const auto batchPath = root / batch;
        const auto status = statusOf(batchPath);
        if (!status || !S_ISDIR(status->st_mode)) continue;
        for (const auto& name : listDirectory(batchPath)) {
            const auto entry = statusOf(batchPath / name);
            if (entry && S_ISREG(entry->st_mode)) total += entry->st_size;
        }
    }
    return total;
}

}  // namespace lumensnap::host
