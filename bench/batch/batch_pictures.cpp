#include "bench/batch/batch_pictures.h"

#include <png.h>

#include <algorithm>
#include <random>
#include <stdexcept>

namespace lumensnap::bench {

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void refuse(png_structp, png_const_charp message) {
    throw std::runtime_error(message);
}

// Rows of samples in, PNG out. rowOf fills one row of row bytes.
template <typename RowOf>
Bytes encode(std::uint32_t width, std::uint32_t height, int depth, int colourType, int level,
             RowOf rowOf) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, refuse, nullptr);
    png_infop info = png_create_info_struct(png);
    try {
        png_set_write_fn(png, &out, appendBytes, nullptr);
        png_set_IHDR(png, info, width, height, depth, colourType, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_level(png, level);
        png_write_info(png, info);
        Bytes row(png_get_rowbytes(png, info));
        for (std::uint32_t y = 0; y < height; ++y) {
            rowOf(y, row);
            png_write_row(png, row.data());
        }
        png_write_end(png, info);
    } catch (...) {
        png_destroy_write_struct(&png, &info);
        throw;
    }
    png_destroy_write_struct(&png, &info);
    return out;
}

struct Colour {
    unsigned char r, g, b;
};

// A screenshot drawn into RGBA pixels.
class Screen {
  public:
    static constexpr int width = 2560, height = 1600;

    explicit Screen(std::uint32_t seed) : random(seed), pixels(std::size_t(width) * height * 4) {
        fill(0, 0, width, height, {255, 255, 255});
        const Colour accent{std::uint8_t(random() % 200), std::uint8_t(random() % 200), 220};
        fill(0, 0, width, 40, {222, 225, 230});    // tab strip
        fill(0, 40, width, 48, {246, 247, 249});   // address bar
        fill(120, 48, 1600, 32, {233, 236, 240});  // the address field
        text(140, 56, 60, {60, 64, 67});
        fill(0, 88, 300, height - 88, {241, 243, 244});  // sidebar
        for (int i = 0; i < 30; ++i) text(24, 110 + i * 40, 14 + random() % 12, {32, 33, 36});
        gradient(340, 110, 2180, 220, accent);  // banner
        for (int line = 0; line < 34; ++line)   // article text
            text(360, 360 + line * 26, 60 + random() % 60, {32, 33, 36});
        for (int b = 0; b < 6; ++b) fill(360 + b * 180, 1280, 150, 40, accent);  // buttons
        photo(1440, 360, 1000, 716);
    }

    Bytes png() const {
        return encode(width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, 6,
                      [&](std::uint32_t y, Bytes& row) {
                          const auto* start = &pixels[std::size_t(y) * width * 4];
                          std::copy(start, start + row.size(), row.begin());
                      });
    }

  private:
    void put(int x, int y, Colour c, unsigned alpha = 255) {
        unsigned char* p = &pixels[(std::size_t(y) * width + x) * 4];
        p[0] = std::uint8_t((p[0] * (255 - alpha) + c.r * alpha) / 255);
        p[1] = std::uint8_t((p[1] * (255 - alpha) + c.g * alpha) / 255);
        p[2] = std::uint8_t((p[2] * (255 - alpha) + c.b * alpha) / 255);
        p[3] = 255;
    }
    void fill(int x0, int y0, int w, int h, Colour c) {
        for (int y = y0; y < std::min(y0 + h, height); ++y)
            for (int x = x0; x < std::min(x0 + w, width); ++x) put(x, y, c);
    }
    // Words of glyph-like strokes with soft edges, 16 pixels high.
    void text(int x, int y, int letters, Colour c) {
        for (int i = 0; i < letters && x < width - 12; ++i) {
            if (random() % 7 == 0) {
                x += 8;  // a space
                continue;
            }
            const int w = 6 + random() % 5, h = 9 + random() % 7;
            const unsigned shape = random();
            for (int gy = 0; gy < h; ++gy)
                for (int gx = 0; gx < w; ++gx) {
                    const bool ink = (shape >> ((gx + gy * 3) % 31)) & 1;
                    const bool edge = gx == 0 || gy == 0 || gx == w - 1 || gy == h - 1;
                    if (ink) put(x + gx, y + 16 - h + gy, c, edge ? 96 : 230);
                }
            x += w + 2;
        }
    }
    void gradient(int x0, int y0, int w, int h, Colour c) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) {
                const unsigned t = unsigned(x - x0) * 255 / w;
                put(x, y, {std::uint8_t(c.r * t / 255), std::uint8_t(c.g * (255 - t) / 255), c.b});
            }
    }
    void photo(int x0, int y0, int w, int h) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) {
                const unsigned n = random();
                put(x, y,
                    {std::uint8_t((x - x0) / 4 + (n & 31)),
                     std::uint8_t((y - y0) / 3 + (n >> 5 & 31)),
                     std::uint8_t(120 + (n >> 10 & 63))});
            }
    }

    std::mt19937 random;
    Bytes pixels;
};

}  // namespace

Bytes screenshotPNG(std::uint32_t seed) {
    return Screen(seed).png();
}

Bytes noisyPhotoPNG(std::uint32_t seed) {
    std::mt19937 random(seed);
    constexpr std::uint32_t side = 4000;
    // Gradients under fine noise: about 2.6 bits of each byte survive deflate.
    return encode(side, side, 8, PNG_COLOR_TYPE_RGB, 3, [&](std::uint32_t y, Bytes& row) {
        for (std::uint32_t x = 0; x < side; ++x) {
            const unsigned n = random();
            row[x * 3] = std::uint8_t(x / 16 + y / 32 + (n & 3));
            row[x * 3 + 1] = std::uint8_t(y / 16 + (n >> 2 & 1));
            row[x * 3 + 2] = std::uint8_t((x + y) / 24 + (n >> 3 & 1));
        }
    });
}

Bytes flatDeepPNG(std::uint32_t seed) {
    constexpr std::uint32_t side = 4000;
    const std::uint16_t value = std::uint16_t(seed * 2654435761u >> 16);
    return encode(side, side, 16, PNG_COLOR_TYPE_RGB_ALPHA, 6, [&](std::uint32_t, Bytes& row) {
        for (std::size_t i = 0; i + 1 < row.size(); i += 2) {
            row[i] = std::uint8_t(value >> 8);
            row[i + 1] = std::uint8_t(value);
        }
    });
}

}  // namespace lumensnap::bench
