#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

namespace lumensnap::window {

// Every text of the window wraps at this width.
inline constexpr int labelWrapWidth = 550;

// A new wrapping, selectable, read-only plain-text label in the application font at
// `pixelSize` and `weight`, wrapping at 550. Its width is fixed rather than aligned:
// a word-wrapped label with an alignment flag gets clipped in a vertical layout.
QLabel* label(const QString& text, int pixelSize = 13, QFont::Weight weight = QFont::Normal);

}  // namespace lumensnap::window
