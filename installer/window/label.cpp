#include "installer/window/label.h"

#include <QApplication>

namespace lumensnap::window {

QLabel* label(const QString& text, int pixelSize, QFont::Weight weight) {
    auto* view = new QLabel;
    view->setTextFormat(Qt::PlainText);
    view->setText(text);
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
