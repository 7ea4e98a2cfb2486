#include "host/storage/batch_room.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "host/storage/batch_expiry.h"
#include "host/storage/batch_names.h"
#include "host/storage/file_status.h"
#include "host/storage/usage.h"

namespace lumensnap::host {

namespace {

struct CompleteBatch {
    std::string name;
    timespec changed{};
};

bool earlier(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// Only complete batches: a receiving ("partial-") folder is never another running
// transfer's, since a host holds the storage lock for its whole life and a second
// one cannot take it, but it is left to its own short expiry all the same.
std::vector<CompleteBatch> completeBatches(int root) {
    std::vector<CompleteBatch> batches;
    for (auto& name : listDirectory(root)) {
        if (!name.starts_with("batch-") || !isBatchDirectoryName(name)) continue;
        const auto status = statusAt(root, name);
        if (!status || !S_ISDIR(status->st_mode)) continue;
        batches.push_back({std::move(name), status->st_mtim});
    }
    std::ranges::sort(batches, earlier, &CompleteBatch::changed);
    return batches;
}

}  // namespace

std::int64_t makeRoom(int root, const RoomRequest& request) {
    std::int64_t usage = request.usage;
    const auto fits = [&] { return usage + request.needed <= request.ceiling; };
    if (fits()) return usage;

    const auto batches = completeBatches(root);
    if (batches.empty()) return usage;
    // Which batch the clipboard holds, known without asking the display: commits
    // are serialised by the storage lock (held by a host for its whole life) and a
    // commit whose clipboard write fails removes its own batch, so the newest
    // complete batch is the one the last successful commit put there. Reading the
    // clipboard instead would wait out its read-back deadline whenever it holds
    // no file list, and cannot tell "none" from "unreadable". A folder's last
    // change is its completion record, written once the clipboard holds it.
    const timespec newest = batches.back().changed;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const timespec youngSince{now.tv_sec - static_cast<time_t>(request.inUse.count()), now.tv_nsec};

    for (const auto& batch : batches) {
        if (fits()) break;
        if (batch.name == request.kept || !earlier(batch.changed, newest) ||
            !earlier(batch.changed, youngSince))
            continue;
        try {
            const FileDescriptor folder = openFolderAt(root, batch.name);
            if (!folder.valid()) continue;
            const std::int64_t bytes = folderBytes(folder.get());
            safeRemoveBatch(root, batch.name, folder.get());
            usage -= bytes;
        } catch (...) {
            // Whatever looks foreign stays, as in the expiry sweep.
        }
    }
    return usage;
}

}  // namespace lumensnap::host
