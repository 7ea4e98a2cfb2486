#include "bench/kernels/screenshot.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

namespace lumensnap::bench {

namespace {

struct Colour {
    std::uint8_t r, g, b;
};

class Canvas {
  public:
    Canvas(std::uint32_t width, std::uint32_t height)
        : width(width), height(height), pixels(std::size_t(width) * height * 4, 255) {}

    void blend(int x, int y, Colour c, double alpha) {
        if (x < 0 || y < 0 || x >= int(width) || y >= int(height)) return;
        auto* p = &pixels[(std::size_t(y) * width + std::size_t(x)) * 4];
        p[0] = std::uint8_t(std::lround(p[0] + (c.r - p[0]) * alpha));
        p[1] = std::uint8_t(std::lround(p[1] + (c.g - p[1]) * alpha));
        p[2] = std::uint8_t(std::lround(p[2] + (c.b - p[2]) * alpha));
    }

    void fill(int x0, int y0, int w, int h, Colour c) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) blend(x, y, c, 1.0);
    }

    // A rectangle with rounded, anti-aliased corners.
    void roundedRect(int x0, int y0, int w, int h, int radius, Colour c) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) {
                const double dx =
                    std::max({x0 + radius - (x + 0.5), (x + 0.5) - (x0 + w - radius), 0.0});
                const double dy =
                    std::max({y0 + radius - (y + 0.5), (y + 0.5) - (y0 + h - radius), 0.0});
                const double coverage = std::clamp(radius + 0.5 - std::hypot(dx, dy), 0.0, 1.0);
                if (coverage > 0) blend(x, y, c, coverage);
            }
    }

    std::uint32_t width, height;
    std::vector<std::uint8_t> pixels;  // RGBA
};

// A small bitmap font of made-up glyphs, drawn with grey edges as text rendering leaves them.
class Glyphs {
  public:
    explicit Glyphs(std::mt19937& random) {
        std::bernoulli_distribution ink(0.45);
        for (auto& glyph : shapes)
            for (auto& row : glyph)
                for (auto& cell : row) cell = ink(random);
    }

    // Draws one line of words; returns nothing, wraps nowhere.
    void line(Canvas& canvas, int x, int y, int length, int scale, Colour colour,
              std::mt19937& random) const {
        std::uniform_int_distribution<int> letter(0, int(shapes.size()) - 1), word(2, 9);
        int left = word(random);
        for (int at = 0; at < length; at += (glyphWidth + 1) * scale) {
            if (left-- == 0) {
                left = word(random);
                at += 3 * scale;
                continue;
            }
            const auto& glyph = shapes[letter(random)];
            for (int gy = 0; gy < glyphHeight * scale; ++gy)
                for (int gx = 0; gx < glyphWidth * scale; ++gx) {
                    const int cy = gy / scale, cx = gx / scale;
                    if (!glyph[cy][cx]) continue;
                    const bool edge = gx % scale == 0 || gy % scale == 0;
                    canvas.blend(x + at + gx, y + gy, colour, edge ? 0.55 : 0.95);
                }
        }
    }

    static constexpr int glyphWidth = 5, glyphHeight = 8;

  private:
    std::array<std::array<std::array<bool, glyphWidth>, glyphHeight>, 40> shapes{};
};

// Smooth value noise, a few octaves, for the photograph.
double valueNoise(double x, double y, const std::vector<double>& lattice, int size) {
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    auto at = [&](int i, int j) {
        return lattice[((j % size) * size + (i % size)) % lattice.size()];
    };
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    const double bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return top + (bottom - top) * sy;
}

void drawPhotograph(Canvas& canvas, int x0, int y0, int w, int h, std::mt19937& random) {
    constexpr int latticeSize = 64;
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<double> lattice(latticeSize * latticeSize);
    for (auto& value : lattice) value = unit(random);
    std::normal_distribution<double> grain(0, 3.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double v = 0, amplitude = 0.5;
            for (int octave = 0; octave < 4; ++octave, amplitude /= 2) {
                const double scale = 90.0 / (1 << octave);
                v += amplitude * valueNoise(x / scale + octave * 7, y / scale + octave * 3, lattice,
                                            latticeSize);
            }
            const double sky = double(y) / h;
            auto channel = [&](double base) {
                return std::uint8_t(std::clamp(base + grain(random), 0.0, 255.0));
            };
            canvas.blend(x0 + x, y0 + y,
                         {channel(60 + 150 * v * (1 - sky) + 40 * sky), channel(90 + 120 * v),
                          channel(140 + 90 * (1 - v) * sky)},
                         1.0);
        }
}

std::string encode(const Canvas& canvas) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = canvas.width;
    image.height = canvas.height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, canvas.pixels.data(), 0, nullptr))
        throw std::runtime_error(image.message);
    std::string png(size, '\0');
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, canvas.pixels.data(), 0, nullptr))
        throw std::runtime_error(image.message);
    png.resize(size);
    return png;
}

}  // namespace

std::string screenshotPNG(std::uint32_t width, std::uint32_t height) {
    std::mt19937 random(20'260'101);
    Canvas canvas(width, height);
    const Glyphs glyphs(random);
    const int w = int(width), h = int(height);

    // Tab strip with tabs, then the toolbar with its address field.
    canvas.fill(0, 0, w, 44, {222, 225, 230});
    for (int tab = 0; tab < 6; ++tab) {
        const Colour face = tab == 1 ? Colour{255, 255, 255} : Colour{234, 236, 240};
        canvas.roundedRect(12 + tab * 250, 8, 240, 40, 8, face);
        glyphs.line(canvas, 40 + tab * 250, 20, 150, 1, {60, 64, 67}, random);
    }
    canvas.fill(0, 44, w, 48, {255, 255, 255});
    canvas.roundedRect(140, 50, w - 400, 36, 18, {241, 243, 244});
    glyphs.line(canvas, 180, 62, 520, 1, {32, 33, 36}, random);
    canvas.fill(0, 92, w, 1, {218, 220, 224});

    // Sidebar with its menu.
    canvas.fill(0, 93, 340, h - 93, {248, 249, 250});
    for (int item = 0; item < 22; ++item) {
        if (item == 3) canvas.roundedRect(12, 120 + item * 44 - 10, 316, 36, 18, {211, 227, 253});
        canvas.roundedRect(28, 120 + item * 44, 16, 16, 4, {95, 99, 104});
        glyphs.line(canvas, 60, 124 + item * 44, 160 + (item * 37) % 90, 1, {60, 64, 67}, random);
    }

    // Banner with a gradient and a headline.
    for (int y = 130; y < 400; ++y)
        for (int x = 400; x < w - 60; ++x) {
            const double t = double(x - 400) / (w - 460);
            canvas.blend(x, y,
                         {std::uint8_t(26 + 120 * t), std::uint8_t(115 - 60 * t),
                          std::uint8_t(232 - 40 * t)},
                         1.0);
        }
    glyphs.line(canvas, 460, 200, 900, 4, {255, 255, 255}, random);
    glyphs.line(canvas, 460, 270, 1300, 2, {232, 240, 254}, random);
    canvas.roundedRect(460, 320, 200, 48, 24, {255, 255, 255});
    glyphs.line(canvas, 500, 336, 120, 2, {26, 115, 232}, random);

    // Body text in two columns beside a photograph.
    for (int row = 0; row < 44; ++row)
        glyphs.line(canvas, 420, 450 + row * 24, 900 - (row % 7 == 6 ? 500 : 0), 1, {32, 33, 36},
                    random);
    drawPhotograph(canvas, 1400, 450, std::min(1000, w - 1460), std::min(640, h - 500), random);
    for (int row = 0; row < 12; ++row)
        glyphs.line(canvas, 1400, 1120 + row * 24, 980, 1, {95, 99, 104}, random);
    for (int button = 0; button < 4; ++button) {
        canvas.roundedRect(1400 + button * 200, 1430, 180, 44, 8,
                           button == 0 ? Colour{26, 115, 232} : Colour{241, 243, 244});
        glyphs.line(canvas, 1430 + button * 200, 1444, 110, 2,
                    button == 0 ? Colour{255, 255, 255} : Colour{26, 115, 232}, random);
    }
    return encode(canvas);
}

}  // namespace lumensnap::bench
