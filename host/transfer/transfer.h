#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/channel/message.h"
#include "host/clipboard/clipboard.h"
#include "host/common/system_calls.h"
#include "host/storage/batch_room.h"
#include "host/storage/cache_root.h"
#include "host/storage/file_status.h"
#include "host/storage/image_names.h"
#include "host/transfer/image_buffer.h"
#include "host/transfer/image_check.h"

namespace lumensnap::host {

// The state of the one batch a host process moves to the clipboard. Created on
// the first transfer message; it holds the storage lock for the rest of the
// process. Every file it touches is reached through the held root and the
// held batch folder, never through a path the kernel resolves again.
class Transfer {
  public:
    // Takes the storage lock in the root it is given and sweeps expired batches.
    // In the Linux edition a full cache makes room at "begin" by removing old
    // batches, but none changed within `batchInUse`.
    Transfer(CacheRoot root, Clipboard& clipboard,
             std::chrono::seconds batchInUse = batchInUseTime);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Answers one transfer message (never a "hello"); the reply always holds "ok": true.
    Reply handle(const Message& message);
    // The work the last reply did not wait for, done once it is sent: the
    // image's check starts after "image" is answered, and each chunk's bytes
    // go to it after the chunk is answered, so that the browser's next message
    // is not held up by them.
    void settle() noexcept;
    // Gives up the unfinished batch, if any. Never throws.
    void abandon() noexcept;

  private:
    // One stored image: its name in the batch folder and the file written there.
    struct StoredImage {
        std::string name;
        FileIdentity identity;
    };

    Reply begin(const Message& message);
    Reply startImage(const Message& message);
    Reply chunk(const Message& message);
    Reply endImage(const Message& message);
    Reply commit(const Message& message);

    // The batch's files by path, as the clipboard names them.
    std::vector<std::filesystem::path> filePaths() const;
    // Whether every path the clipboard is given names the very file written.
    bool storedFilesAreOurs() const;

    Clipboard& clipboard;
    CacheRoot root;
    FileDescriptor lock;
    std::chrono::seconds batchInUse;
    // Bytes held by all batches: counted at "begin", then kept up to date.
    std::int64_t usage = 0;

    bool committed = false;
    std::optional<std::string> id;
    LocalTime began;         // when "begin" came, for the images' names
    std::string folderName;  // "partial-<id>", then "batch-<id>"
    FileDescriptor folder;   // the batch folder, held from its creation
    std::int64_t expected = 0;
    std::vector<StoredImage> files;
    std::vector<std::pair<std::int64_t, std::int64_t>> dimensions;
    std::int64_t total = 0;
    ImageBuffer image;
    std::int64_t imageSize = 0;
    std::int64_t imageIndex = 0;
    // Reads image while it fills; stopped before image is let go.
    ImageCheck check;
    bool imageStarted = false;  // check under way
    std::size_t handedOn = 0;   // bytes of image it has been given
};

}  // namespace lumensnap::host
