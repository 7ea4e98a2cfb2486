#include "host/png/png_scanlines.h"

#include <algorithm>

namespace lumensnap::host {

namespace {

struct Adam7Pass {
    std::uint32_t x, y, dx, dy;
};
constexpr std::array<Adam7Pass, 7> adam7{{
    {0, 0, 8, 8},
    {4, 0, 8, 8},
    {0, 4, 4, 8},
    {2, 0, 4, 4},
    {0, 2, 2, 4},
    {1, 0, 2, 2},
    {0, 1, 1, 2},
}};

// Pixels of one side that fall on a pass starting at start with step step.
std::uint32_t share(std::uint32_t size, std::uint32_t start, std::uint32_t step) {
    return size > start ? (size - start + step - 1) / step : 0;
}

std::uint64_t rowBytes(std::uint32_t width, unsigned bitsPerPixel) {
    return (std::uint64_t(width) * bitsPerPixel + 7) / 8;
}

}  // namespace

ScanlineLayout::ScanlineLayout(const PngHeader& header) {
    const unsigned bits = header.bitsPerPixel();
    if (!header.interlaced) {
        passes[0] = {header.height, rowBytes(header.width, bits)};
        passCount = 1;
    } else {
        // A pass with no pixels has no rows at all, not even filter-type bytes.
        for (const auto& p : adam7) {
            const std::uint32_t width = share(header.width, p.x, p.dx);
            const std::uint32_t height = share(header.height, p.y, p.dy);
            if (width && height) passes[passCount++] = {height, rowBytes(width, bits)};
        }
    }
    rowsLeft = passes[0].rows;
}

bool ScanlineLayout::take(const unsigned char* bytes, std::size_t count) {
    while (count > 0) {
        if (rowBytesLeft == 0) {
            // A new row begins with its filter type.
            while (rowsLeft == 0) {
                if (pass + 1 >= passCount) return false;
                rowsLeft = passes[++pass].rows;
            }
            if (*bytes > 4) return false;
            ++bytes;
            --count;
            --rowsLeft;
            rowBytesLeft = passes[pass].rowBytes;
        } else {
            const std::size_t step = std::min<std::uint64_t>(rowBytesLeft, count);
            bytes += step;
            count -= step;
            rowBytesLeft -= step;
        }
    }
    return true;
}

bool ScanlineLayout::complete() const {
    return pass + 1 == passCount && rowsLeft == 0 && rowBytesLeft == 0;
}

}  // namespace lumensnap::host
