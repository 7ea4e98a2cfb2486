#pragma once

#include <filesystem>
#include <string>

#include "host/common/system_calls.h"

namespace lumensnap::host {

// The user's home folder as a normal absolute path (no empty, "." or trailing
// parts): $HOME when it is such a path, else the password database entry of
// the real user. A HOME with a ".." part is no home: it could climb through a
// link.
std::filesystem::path homeFolder();

// The cache root, opened once and held: every later operation of the host
// works relative to this descriptor, so no folder along the path can be
// swapped under it. The path is kept only to name files for the clipboard.
class CacheRoot {
  public:
    CacheRoot(std::filesystem::path path, FileDescriptor folder)
        : where(std::move(path)), folder(std::move(folder)) {}

    const std::filesystem::path& path() const { return where; }
    int descriptor() const { return folder.get(); }
    // Whether `name` inside the root, reached by path as any reader would
    // reach it, is the folder held as `held`: nothing along the path swapped.
    bool namesHeldFolder(const std::string& name, int held) const;

  private:
    std::filesystem::path where;
    FileDescriptor folder;
};

// Walks from the home to the layout's cache root one folder at a time, never
// following a link: the home and every folder down to the cache base must be
// the user's own directories that nobody else can write (the base is created
// 0700 where the layout says so); the store folder and the root are made
// private.
CacheRoot openCacheRoot(const std::filesystem::path& home);

// Creates one private directory (mode 0700) inside a held folder, or verifies
// that the existing item is a directory of the user with no group or other
// permission bits. Returns it opened.
FileDescriptor openPrivateDirectory(int parent, const std::string& name);

}  // namespace lumensnap::host
