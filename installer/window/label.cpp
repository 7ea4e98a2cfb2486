#include "installer/window/label.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "installer/window/semantic_colours.h"
#include "installer/window/text_size.h"

#include "installer/window/phrase_breaks.h"
#include "layout/platform_layout.h"

namespace lumensnap::window {

namespace {

// Room for the focus ring of a label that can take the keyboard focus, inside its width.
constexpr int ringRoom = 4;

// A layout asks for the height at the width it could offer (the whole column), which
// is wider than the label's fixed width: the answer would be a line short for a long text.
// The label always answers for the width it will actually have.
class WrapWidthLabel : public QLabel {
  public:
    int heightForWidth(int) const override { return QLabel::heightForWidth(maximumWidth()); }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QLabel::paintEvent(event);
        if (!hasFocus() || !(focusPolicy() & Qt::TabFocus)) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(semantic::accent), 2.0));
        QPainterPath ring;
        ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        painter.drawPath(ring);
    }
};

}  // namespace

void setLabelText(QLabel& view, const QString& text, qsizetype verbatimTail) {
    const qsizetype broken = text.size() - std::clamp<qsizetype>(verbatimTail, 0, text.size());
    const QString drawn = layout::japaneseBreaksBetweenPhrases
                              ? withPhraseBreaks(text.first(broken)) + text.sliced(broken)
                              : text;
    // Setting a name announces it even when it is the same.
    if (view.accessibleName() != text) view.setAccessibleName(text);
    view.setText(drawn);
}

QLabel* label(const QString& text, int designedSize, QFont::Weight weight) {
    const TextSize& size = currentTextSize();
    auto* view = new WrapWidthLabel;
    view->setTextFormat(Qt::PlainText);
    setLabelText(*view, text);
    view->setWordWrap(true);
    // Selecting with the mouse gives the label focus, so Ctrl+C copies the selection.
    view->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = QApplication::font();
    font.setPointSizeF(size.points(designedSize));
    font.setWeight(weight);
    view->setFont(font);
    view->setFixedWidth(size.pixels(labelWrapWidth));
    return view;
}

void makeTabStop(QLabel& view, bool tabStop) {
    view.setContentsMargins(ringRoom, ringRoom / 2, ringRoom, ringRoom / 2);
    view.setTextInteractionFlags(tabStop ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                         : Qt::TextSelectableByMouse);
    // Keyboard selection alone would take click focus only.
    view.setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
}

}  // namespace lumensnap::window
