#include "host/storage/batch_expiry.h"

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

std::filesystem::path standardised(const std::filesystem::path& path) {
    auto normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path())
        normal = normal.parent_path();
    return normal;
}

}  // namespace

void cleanOld(const std::filesystem::path& root) {
    for (const auto& name : listDirectory(root)) {
        const auto entry = root / name;
        const auto status = statusOf(entry);
        if (!status || !S_ISDIR(status->st_mode)) continue;
        const double age = secondsNow() - static_cast<double>(status->st_mtim.tv_sec);
        const bool expired = (name.starts_with("batch-") && age > completeBatchLifetime) ||
                             (name.starts_with("partial-") && age > partialBatchLifetime);
        if (!expired) continue;
        try {
            safeRemoveBatch(entry, root);
        } catch (...) {
            // Whatever looks foreign stays; the host never deletes what it did not write.
        }
    }
}

void safeRemoveBatch(const std::filesystem::path& dir, const std::filesystem::path& root) {
    if (standardised(dir.parent_path()) != standardised(root) ||
        !isBatchDirectoryName(dir.filename().string()))
        fail("Refused an unsafe cleanup path.");

    const auto status = statusOf(dir);
    if (!status || !S_ISDIR(status->st_mode) || status->st_uid != ::getuid())
        fail("Refused unsafe batch cleanup.");

    const auto names = listDirectory(dir);
    for (const auto& name : names) {
        if (!isBatchEntryName(name)) fail("Unexpected file in batch; cleanup skipped.");
        const auto entry = statusOf(dir / name);
        if (!entry || !S_ISREG(entry->st_mode) || entry->st_uid != ::getuid())
            fail("Unsafe file in batch; cleanup skipped.");
    }

    for (const auto& name : names) {
        const auto entry = dir / name;
        if (::unlink(entry.c_str()) != 0 && errno != ENOENT)
            throw std::system_error(errno, std::generic_category(), "unlink " + entry.string());
    }
    if (::rmdir(dir.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "rmdir " + dir.string());
}

}  // namespace lumensnap::host
