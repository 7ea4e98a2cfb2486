#pragma once

#include <optional>
#include <span>

#include "host/storage/file_status.h"

namespace lumensnap::host {

// Stores a proved image as the file `name`, of mode 0600, in the held folder,
// and returns the file written; nothing when it could not be stored whole.
// The bytes go under `temporaryName`, only through the descriptor that
// created it, and that file is renamed only while the name still leads to it:
// one regular file with one link holding exactly these bytes, so nothing
// planted or swapped in takes its place. A failure leaves nothing of its own
// under either name, and never removes what someone else left there.
std::optional<FileIdentity> storeImageFile(int folder, const char* name, const char* temporaryName,
                                           std::span<const unsigned char> bytes);

}  // namespace lumensnap::host
