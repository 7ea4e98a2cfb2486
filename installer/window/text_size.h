#pragma once

#include <QFont>

namespace lumensnap::window {

// The window was designed for text of 13 logical pixels at 96 dpi. Its fonts are set in
// points, so a larger font DPI (Xft.dpi, QT_FONT_DPI) enlarges them, and a desktop font
// larger than usual enlarges them by as much again. What holds text (the window's width,
// the wrap width, margins) grows with the text, so that lines wrap where they were meant to.
struct TextSize {
    // How much larger than designed the text is drawn.
    qreal fontScale = 1;
    // How much larger than designed the geometry around the text is, in logical pixels.
    qreal layoutScale = 1;

    // A designed size in logical pixels, at this scale.
    int pixels(int designed) const;
    // A designed font size (in pixels at 96 dpi) in points, at this scale.
    qreal points(qreal designedPixels) const;
};

// The scale that the desktop asks for: its font's size against the usual one, never smaller
// than designed, and the screen's logical DPI against 96.
TextSize desktopTextSize(const QFont& desktopFont, qreal logicalDpi);

// The text size in force in this window, set once its fonts are chosen.
const TextSize& currentTextSize();
void setCurrentTextSize(const TextSize& size);

}  // namespace lumensnap::window
