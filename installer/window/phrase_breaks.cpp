#include "installer/window/phrase_breaks.h"

namespace lumensnap::window {
namespace {

enum class Kind { hiragana, katakana, kanji, opening, closing, space, other };

Kind kindOf(char16_t c) {
    if (c >= 0x3041 && c <= 0x309f) return Kind::hiragana;
    if (c == 0x30fb) return Kind::closing;  // ・ separates list items
    if ((c >= 0x30a0 && c <= 0x30ff) || (c >= 0xff66 && c <= 0xff9f)) return Kind::katakana;
    if ((c >= 0x4e00 && c <= 0x9fff) || c == 0x3005) return Kind::kanji;
    switch (c) {
        case u'「':
        case u'『':
        case u'（':
        case u'【':
        case u'〈':
            return Kind::opening;
        case u'、':
        case u'。':
        case u'」':
        case u'』':
        case u'）':
        case u'】':
        case u'〉':
        case u'：':
        case u'！':
        case u'？':
        case u'，':
        case u'．':
            return Kind::closing;
        case u' ':
        case u'\n':
        case u'\t':
            return Kind::space;
        default:
            return Kind::other;
    }
}

bool isJapanese(Kind kind) {
    return kind == Kind::hiragana || kind == Kind::katakana || kind == Kind::kanji ||
           kind == Kind::opening || kind == Kind::closing;
}

// Whether a phrase may end between these two characters.
bool phraseEndsBetween(Kind before, Kind after) {
    if (before == Kind::space || after == Kind::space) return true;
    if (after == Kind::closing) return false;  // punctuation stays with what it ends
    if (before == Kind::closing || after == Kind::opening) return true;
    return before == Kind::hiragana && after != Kind::hiragana;
}

// Longer phrases are left breakable: at the window's 550 pixels a line holds about 40.
constexpr qsizetype longestPhrase = 20;

}  // namespace

QString withPhraseBreaks(const QString& text) {
    bool japanese = false;
    for (const QChar c : text) japanese = japanese || isJapanese(kindOf(c.unicode()));
    if (!japanese) return text;

    QString out;
    out.reserve(text.size() * 2);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start + 1;
        while (end < text.size() &&
               !phraseEndsBetween(kindOf(text[end - 1].unicode()), kindOf(text[end].unicode())))
            ++end;
        const QStringView phrase = QStringView(text).sliced(start, end - start);
        const bool join = phrase.size() <= longestPhrase;
        for (qsizetype i = 0; i < phrase.size(); ++i) {
            // Only where the breaker could break: next to a kana, a kanji or a bracket.
            if (join && i > 0 &&
                (isJapanese(kindOf(phrase[i - 1].unicode())) ||
                 isJapanese(kindOf(phrase[i].unicode()))))
                out += QChar(wordJoiner);
            out += phrase[i];
        }
        start = end;
    }
    return out;
}

}  // namespace lumensnap::window
