#include "host/png/png_header.h"

namespace lumensnap::host {

namespace {

std::uint32_t bigEndian(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

unsigned channels(std::uint8_t colourType) {
    switch (colourType) {
        case 2:
            return 3;
        case 4:
            return 2;
        case 6:
            return 4;
        default:
            return 1;
    }
}

bool legalDepth(std::uint8_t colourType, std::uint8_t depth) {
    switch (colourType) {
        case 0:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2:
        case 4:
        case 6:
            return depth == 8 || depth == 16;
        default:
            return false;
    }
}

}  // namespace

unsigned PngHeader::bitsPerPixel() const {
    return channels(colourType) * bitDepth;
}

std::optional<PngHeader> parseHeader(PngBytes data) {
    if (data.size() != 13) return std::nullopt;
    PngHeader header;
    header.width = bigEndian(data.data());
    header.height = bigEndian(data.data() + 4);
    header.bitDepth = data[8];
    header.colourType = data[9];
    const unsigned char compression = data[10], filter = data[11], interlace = data[12];
    if (header.width == 0 || header.width > 0x7fffffffu) return std::nullopt;
    if (header.height == 0 || header.height > 0x7fffffffu) return std::nullopt;
    if (!legalDepth(header.colourType, header.bitDepth)) return std::nullopt;
    if (compression != 0 || filter != 0 || interlace > 1) return std::nullopt;
    header.interlaced = interlace == 1;
    return header;
}

}  // namespace lumensnap::host
