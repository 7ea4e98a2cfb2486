#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>

#include "host/common/bridge_error.h"
#include "host/common/limits.h"
#include "host/png/png_validation.h"
#include "host/storage/batch_room.h"
#include "host/storage/cache_root.h"
#include "host/storage/file_status.h"
#include "host/storage/image_names.h"
#include "host/storage/usage.h"
#include "host/transfer/batch_id.h"
#include "host/transfer/transfer.h"
#include "layout/platform_layout.h"

namespace lumensnap::host {

namespace {

constexpr std::int64_t cacheCeiling = 268'435'456;  // 256 MiB for all batches together

}  // namespace

Reply Transfer::begin(const Message& message) {
    schema(message, {"op", "v", "batch", "count"});
    constexpr const char* badStart = "Invalid or duplicate batch start.";
    if (folder.valid()) fail(badStart);
    const auto batch = stringField(message, "batch");
    if (!batch || !isBatchIdentifier(*batch)) fail(badStart);

    expected = integer(message, "count");
    if (expected < 1 || expected > maxImagesPerBatch) fail("Expected 1\u201340 PNGs.");
    // Counted once, at the batch's start, then kept up to date: under the lock
    // nothing else changes the cache.
    usage = diskBytes(root.descriptor());
    if constexpr (layout::fullCacheMakesRoom) {
        // Room for the largest batch this count allows: its size is not known yet.
        // When even that leaves too little, the limits below refuse as before.
        const std::int64_t largest = std::min(expected * maxImage, maxBatch);
        usage = makeRoom(root.descriptor(), {.usage = usage,
                                             .needed = largest,
                                             .ceiling = cacheCeiling,
                                             .kept = "batch-" + std::string(*batch),
                                             .inUse = batchInUse});
    }
    if (usage >= cacheCeiling)
        fail("Temporary storage is full. Remove old Lumensnap batches or wait for expiry.");

    // Kept exactly as received: the folder carries the peer's own letter case.
    id = std::string(*batch);
    // Taken once: every image of the batch carries the same time in its name.
    began = localTimeAt(std::time(nullptr));
    const auto receiving = "partial-" + *id;
    // Not following: a symbolic link, even a dangling one, is something that exists.
    if (statusAt(root.descriptor(), receiving) || statusAt(root.descriptor(), "batch-" + *id))
        fail("Batch ID already exists.");
    folder = openPrivateDirectory(root.descriptor(), receiving);
    folderName = receiving;
    return Reply{{"ok", true}};
}

Reply Transfer::startImage(const Message& message) {
    schema(message, {"op", "v", "index", "bytes", "mime"});
    const auto mime = stringField(message, "mime");
    if (!folder.valid() || imageSize != 0 || std::ssize(files) >= expected || !mime ||
        *mime != "image/png")
        fail("Unexpected image start.");

    const std::int64_t index = integer(message, "index");
    const std::int64_t size = integer(message, "bytes");
    constexpr const char* outOfLimits = "Image order or size limit failed.";
    // Size bounds first, so that total + size cannot overflow.
    if (index != std::ssize(files) + 1 || size < smallestPNG || size > maxImage ||
        total + size > maxBatch)
        fail(outOfLimits);
    if (usage + size > cacheCeiling) fail(outOfLimits);

    imageIndex = index;
    imageSize = size;
    // Room for the largest image, made once and kept for the batch: a buffer
    // that grew would be a fresh mapping whose every page is faulted in again,
    // which costs more than decoding the chunks. Pages no image reaches are
    // never touched, so small images keep the memory small.
    image.clear();
    image.reserve(static_cast<std::size_t>(maxImage));
    return Reply{{"ok", true}};
}

}  // namespace lumensnap::host
