/*
 * Shows one symbol as a fixed-size widget, painted in the palette's current accent colour.
 */
#include "installer/window/symbol_view.h"

#include <QPainter>

#include <cmath>
#include <utility>

#include "installer/window/semantic_colours.h"

namespace lumensnap::window {

SymbolView::SymbolView(SystemSymbol image, int width, QWidget* parent)
    : QWidget(parent), symbol(std::move(image)) {
    // Reads the member, since image is already moved from; the ratio must not be zero.
    setFixedSize(width, static_cast<int>(std::lround(width / symbol.aspectRatio)));
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    symbol.draw(painter, QRectF(rect()), palette().color(semantic::accent));
}

}  // namespace lumensnap::window
