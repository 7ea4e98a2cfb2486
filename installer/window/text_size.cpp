#include "installer/window/text_size.h"

#include <algorithm>
#include <cmath>

namespace lumensnap::window {
namespace {

// The usual desktop font: GNOME's 11 points (KDE's 10 and Qt's own 9 are smaller, and the
// window keeps its designed size there).
constexpr qreal usualDesktopPoints = 11;
constexpr qreal designedDpi = 96;

TextSize current;

}  // namespace

int TextSize::pixels(int designed) const {
    return static_cast<int>(std::lround(designed * layoutScale));
}

qreal TextSize::points(qreal designedPixels) const {
    return designedPixels * 72 / designedDpi * fontScale;
}

TextSize desktopTextSize(const QFont& desktopFont, qreal logicalDpi) {
    const qreal desktopPoints = desktopFont.pointSizeF();
    const qreal fontScale =
        desktopPoints > 0 ? std::max<qreal>(1, desktopPoints / usualDesktopPoints) : 1;
    const qreal dpiScale = logicalDpi > 0 ? logicalDpi / designedDpi : 1;
    return {.fontScale = fontScale, .layoutScale = fontScale * std::max<qreal>(1, dpiScale)};
}

const TextSize& currentTextSize() {
    return current;
}

void setCurrentTextSize(const TextSize& size) {
    current = size;
}

}  // namespace lumensnap::window
