#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/channel/message.h"
#include "host/clipboard/clipboard.h"
#include "host/transfer/image_buffer.h"

namespace lumensnap::host {

// The state of the one batch a host process moves to the clipboard. Created on
// the first transfer message; it holds the storage lock for the rest of the
// process.
class Transfer {
  public:
    // Secures the cache root, takes the storage lock and sweeps expired batches.
    explicit Transfer(Clipboard& clipboard);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Answers one transfer message (never a "hello"); the reply always holds "ok": true.
    Reply handle(const Message& message);
    // Gives up the unfinished batch, if any. Never throws.
    void abandon() noexcept;

    std::filesystem::path root;
    bool committed = false;
    std::optional<std::filesystem::path> directory;
    std::optional<std::string> id;
    std::int64_t expected = 0;
    std::vector<std::filesystem::path> files;
    std::vector<std::pair<std::int64_t, std::int64_t>> dimensions;
    std::int64_t total = 0;
    ImageBuffer image;
    std::int64_t imageSize = 0;
    std::int64_t imageIndex = 0;
    int lockFD = -1;

  private:
    Reply begin(const Message& message);
    Reply startImage(const Message& message);
    Reply chunk(const Message& message);
    Reply endImage(const Message& message);
    Reply commit(const Message& message);

    Clipboard& clipboard;
};

}  // namespace lumensnap::host
