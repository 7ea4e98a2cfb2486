#include "host/transfer/transfer.h"

#include "host/common/bridge_error.h"
#include "host/storage/batch_expiry.h"
#include "host/storage/storage_lock.h"

namespace lumensnap::host {

Transfer::Transfer(CacheRoot root, Clipboard& clipboard, std::chrono::seconds batchInUse)
    : clipboard(clipboard), root(std::move(root)), batchInUse(batchInUse) {
    lock = lockStorage(this->root.descriptor());
    cleanOld(this->root.descriptor());
}

Transfer::~Transfer() {
    abandon();
}

void Transfer::abandon() noexcept {
    check.cancel();
    imageStarted = false;
    handedOn = 0;
    if (folder.valid() && root.namesHeldFolder(folderName, folder.get())) {
        try {
            safeRemoveBatch(root.descriptor(), folderName, folder.get());
            usage -= total;
        } catch (...) {
            // Left for a later expiry sweep.
        }
    }
    folder.reset();
    ImageBuffer().swap(image);
}

void Transfer::settle() noexcept {
    if (imageSize == 0) return;
    if (!imageStarted) {
        check.start({image.data(), static_cast<std::size_t>(imageSize)});
        imageStarted = true;
        // The clipboard's holder loads while the last image comes, not in "commit".
        if (imageIndex == expected) clipboard.prepare();
    }
    if (image.size() > handedOn) {
        check.arrived(image.size());
        handedOn = image.size();
    }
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
