#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "host/clipboard/selection_contents.h"

namespace lumensnap::host {

// One reader's copy of one clipboard target, produced piece by piece as the
// reader takes it: the large targets (text/html with every screenshot inline,
// image/png) are made from the stored files when asked for, never held whole,
// so a holder serving several readers at once stays small.
class TargetReader {
  public:
    virtual ~TargetReader() = default;

    // The number of bytes the whole target holds, known before the first read
    // (X11 announces it when a transfer goes in steps).
    virtual std::uint64_t size() const = 0;

    // Copies the next bytes into `into` and returns how many; 0 once every
    // byte has been given. Throws std::system_error when a stored file can no
    // longer be read as it was.
    virtual std::size_t read(std::span<char> into) = 0;
};

// The targets the holders offer besides TARGETS and the X11 bookkeeping ones,
// in the order they are offered.
const std::vector<std::string_view>& offeredTargets();

// A reader for one offered target, or nullptr when `target` is not offered.
// It reads `contents`, which must outlive it. Throws std::system_error when a
// stored file cannot be opened.
std::unique_ptr<TargetReader> openTarget(const SelectionContents& contents,
                                         std::string_view target);

}  // namespace lumensnap::host
