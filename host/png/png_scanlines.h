#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/png/png_header.h"

namespace lumensnap::host {

// The layout of a PNG's decompressed image data, checked as the bytes stream
// past: each row of each interlace pass is one filter-type byte from 0 to 4
// followed by exactly the row's bytes, and nothing follows the last row.
class ScanlineLayout {
  public:
    explicit ScanlineLayout(const PngHeader& header);

    // Takes the next decompressed bytes; false when they break the layout or
    // run past the last row.
    bool take(const unsigned char* bytes, std::size_t count);
    // True once the last row of the last pass is whole.
    bool complete() const;

  private:
    struct Pass {
        std::uint32_t rows = 0;
        std::uint64_t rowBytes = 0;  // without the filter-type byte
    };
    std::array<Pass, 7> passes{};  // only the passes that hold pixels
    int passCount = 0;
    int pass = 0;
    std::uint32_t rowsLeft = 0;      // rows of the current pass not yet begun
    std::uint64_t rowBytesLeft = 0;  // bytes still owed by the row begun last
};

}  // namespace lumensnap::host
