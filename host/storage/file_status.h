#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "host/common/system_calls.h"

namespace lumensnap::host {

// What makes a file the same file: its device and inode.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

inline FileIdentity identityOf(const struct stat& status) {
    return {status.st_dev, status.st_ino};
}

// fstatat of a name inside a held folder, never following a final symbolic
// link; nothing when it fails.
std::optional<struct stat> statusAt(int folder, const std::string& name);

// fstat of a held descriptor; nothing when it fails.
std::optional<struct stat> statusOf(int fd);

// Opens a folder inside a held folder, to hold it and work inside it: no
// symbolic link is followed and nothing but a directory is opened. Only
// search permission is needed, so a folder its owner cannot read is still
// judged by what it is, and fails where it is listed. -1 (errno set) when
// it fails.
FileDescriptor openFolderAt(int folder, const std::string& name);

// Every entry name of a held folder, hidden ones included; throws the
// system's error when it cannot be read.
std::vector<std::string> listDirectory(int folder);

}  // namespace lumensnap::host
