#include <span>

#include "host/common/bridge_error.h"
#include "host/storage/file_status.h"
#include "host/storage/image_names.h"
#include "host/transfer/base64.h"
#include "host/transfer/image_file.h"
#include "host/transfer/transfer.h"

namespace lumensnap::host {

namespace {

constexpr std::size_t maxChunkText = 131'072;  // base64 characters of one "chunk"

}  // namespace

Reply Transfer::chunk(const Message& message) {
    schema(message, {"op", "v", "index", "offset", "data"});
    constexpr const char* refusal = "Invalid or out-of-order PNG chunk.";
    if (imageSize == 0) fail(refusal);
    if (integer(message, "index") != imageIndex) fail(refusal);
    if (integer(message, "offset") != std::ssize(image)) fail(refusal);
    const auto data = stringField(message, "data");
    if (!data || data->empty() || data->size() > maxChunkText) fail(refusal);
    const auto decodedSize = base64DecodedSize(*data);
    const std::size_t received = image.size();
    if (!decodedSize || *decodedSize == 0 ||
        *decodedSize > static_cast<std::size_t>(imageSize) - received)
        fail(refusal);

    // Decoded straight from the parsed message into the room "image" reserved;
    // the resize makes room without zeroing it.
    image.resize(received + *decodedSize);
    if (!decodeBase64(*data, image.data() + received)) {
        image.resize(received);
        fail(refusal);
    }
    return Reply{{"ok", true}};
}

Reply Transfer::endImage(const Message& message) {
    schema(message, {"op", "v", "index"});
    constexpr const char* incomplete = "PNG transfer is incomplete.";
    if (!folder.valid() || imageSize == 0) fail(incomplete);
    if (integer(message, "index") != imageIndex) fail(incomplete);
    if (std::ssize(image) != imageSize) fail(incomplete);
    settle();

    const auto [width, height] = check.finish();
    const auto name = imageFileName(began, *id, static_cast<int>(imageIndex));
    if (statusAt(folder.get(), name)) fail("PNG filename collision.");
    // The held folder is still where its path leads: one swapped away is not written into.
    if (!root.namesHeldFolder(folderName, folder.get())) fail("Could not save private PNG.");
    // Written only now that it is proved, so an image refused never reaches the disk.
    const auto temporary = imageFileName(began, *id, temporaryImagePosition);
    const auto written = storeImageFile(folder.get(), name.c_str(), temporary.c_str(), image);
    if (!written) fail("Could not save private PNG.");

    files.push_back({name, *written});
    usage += imageSize;
    dimensions.emplace_back(width, height);
    total += imageSize;
    // The buffer keeps its room for the next image; abandon releases it.
    image.clear();
    imageSize = 0;
    imageStarted = false;
    handedOn = 0;
    return Reply{{"ok", true}};
}

}  // namespace lumensnap::host
