#include "installer/window/label.h"

#include <QApplication>

#include "installer/window/phrase_breaks.h"
#include "layout/platform_layout.h"

namespace lumensnap::window {

namespace {

// A layout asks for the height at the width it could offer (the whole column), which
// is wider than the label's fixed width: the answer would be a line short for a long text.
// The label always answers for the width it will actually have.
class WrapWidthLabel : public QLabel {
  public:
    int heightForWidth(int) const override { return QLabel::heightForWidth(labelWrapWidth); }
};

}  // namespace

QLabel* label(const QString& text, int pixelSize, QFont::Weight weight) {
    auto* view = new WrapWidthLabel;
    view->setTextFormat(Qt::PlainText);
    view->setText(layout::japaneseBreaksBetweenPhrases ? withPhraseBreaks(text) : text);
    view->setWordWrap(true);
    // Selecting with the mouse gives the label focus, so Ctrl+C copies the selection.
    view->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    view->setFont(font);
    view->setFixedWidth(labelWrapWidth);
    return view;
}

}  // namespace lumensnap::window
