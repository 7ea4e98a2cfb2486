#include "installer/window/background_view.h"

#include <QPaintEvent>
#include <QPainter>

#include "installer/window/semantic_colours.h"

namespace lumensnap::window {

BackgroundView::BackgroundView(QWidget* parent) : QWidget(parent) {}

void BackgroundView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(event->rect(), palette().color(semantic::windowBackground));
}

}  // namespace lumensnap::window
