#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

namespace lumensnap::window {

// Every text of the window wraps at this width, at the designed text size.
inline constexpr int labelWrapWidth = 550;

// A new wrapping, selectable, read-only plain-text label in the application font at
// `designedSize` (pixels at 96 dpi, drawn in points at the desktop's text size) and
// `weight`, wrapping at 550 times the text size's layout scale. Its width is fixed rather
// than aligned: a word-wrapped label with an alignment flag gets clipped in a vertical layout.
QLabel* label(const QString& text, int designedSize = 13, QFont::Weight weight = QFont::Normal);

// Puts a text into a label made by `label`, with the same line breaking. The marks that keep
// Japanese phrases whole are drawn only: the label's accessible name is `text` exactly, since
// a braille display shows them and a search for the words would not find them. The last
// `verbatimTail` characters (a diagnostic for support) are drawn exactly as they are.
void setLabelText(QLabel& view, const QString& text, qsizetype verbatimTail = 0);

// Makes a label a keyboard stop, or no longer one: reached with Tab, its text selectable and
// copyable from the keyboard, and a focus ring drawn around it while it has the focus.
void makeTabStop(QLabel& view, bool tabStop);

}  // namespace lumensnap::window
