#pragma once

#include <QString>

namespace lumensnap::window {

// The Unicode word joiner: no line break on either side of it, and nothing drawn.
inline constexpr char16_t wordJoiner = u'\u2060';

// Japanese text with its lines allowed to break only between phrases. Japanese puts no
// spaces between words, and a line breaker may break between any two kana or kanji, also
// inside a word (管理者パ/スワード). A phrase here ends after punctuation (、。」・…), before
// an opening bracket, and where hiragana (particles, endings) give way to a kanji, katakana
// or Latin word; inside a phrase a word joiner goes between the characters. A phrase too
// long for a line is left as it was, free to break anywhere. Text without kana or kanji
// comes back unchanged.
QString withPhraseBreaks(const QString& text);

}  // namespace lumensnap::window
