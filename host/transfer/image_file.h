#pragma once

#include <optional>
#include <span>

#include "host/common/system_calls.h"
#include "host/storage/file_status.h"

namespace lumensnap::host {

// One image's file, written under a temporary name while its chunks arrive
// (so that writing overlaps the image's check) and renamed to its own name
// once the image is proved: a failure leaves nothing under the final name.
// Failures are kept until finish, where the transfer reports them in order.
class ImageFile {
  public:
    ImageFile() = default;
    ~ImageFile() { discard(); }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // Creates the temporary file, of mode 0600, in the held folder.
    void create(int folder);
    // Writes the next bytes; after a failure nothing more is written.
    void append(std::span<const unsigned char> bytes);
    // Renames the whole file to name in the folder: the file written, or
    // nothing when any step failed (the temporary file is then removed).
    std::optional<FileIdentity> finish(const char* name);
    // Removes the unfinished file, if any. Never throws.
    void discard() noexcept;

  private:
    int folder = -1;
    FileDescriptor file;
    bool failed = false;
};

}  // namespace lumensnap::host
