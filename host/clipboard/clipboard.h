#pragma once

#include <filesystem>
#include <vector>

namespace lumensnap::host {

// The system clipboard as the commit sees it: an ordered list of file
// references that replaces everything that was there before.
class Clipboard {
  public:
    virtual ~Clipboard() = default;

    // A write may follow soon: starts now what it needs, so that the write
    // itself waits for less. Never throws; nothing changes on the clipboard.
    virtual void prepare() {}
    // Empties the clipboard; what it held is gone.
    virtual void clear() = 0;
    // Puts the files on the clipboard in this order; false when that failed.
    virtual bool writeFileURLs(const std::vector<std::filesystem::path>& files) = 0;
    // The file references the clipboard now holds, in order; empty when it
    // holds none or cannot be read.
    virtual std::vector<std::filesystem::path> readFileURLs() = 0;
};

}  // namespace lumensnap::host
