#include "host/transfer/transfer.h"

#include "host/common/bridge_error.h"
#include "host/storage/batch_expiry.h"
#include "host/storage/cache_layout.h"
#include "host/storage/storage_lock.h"

namespace lumensnap::host {

Transfer::Transfer(Clipboard& clipboard) : clipboard(clipboard) {
    root = cacheRoot();
    lockFD = lockStorage(root);
    try {
        cleanOld(root);
    } catch (...) {
        unlockStorage(lockFD);
        lockFD = -1;
        throw;
    }
}

Transfer::~Transfer() {
    abandon();
    if (lockFD >= 0) {
        unlockStorage(lockFD);
        lockFD = -1;
    }
}

void Transfer::abandon() noexcept {
    if (directory) {
        try {
            safeRemoveBatch(*directory, root);
        } catch (...) {
            // Left for a later expiry sweep.
        }
    }
    directory.reset();
    ImageBuffer().swap(image);
}

Reply Transfer::handle(const Message& message) {
    if (committed) fail("A committed host session cannot be reused.");
    const auto op = stringField(message, "op");
    if (!op) fail("Missing operation.");
    if (*op == "begin") return begin(message);
    if (*op == "image") return startImage(message);
    if (*op == "chunk") return chunk(message);
    if (*op == "endImage") return endImage(message);
    if (*op == "commit") return commit(message);
    fail("Unknown native operation.");
}

}  // namespace lumensnap::host
