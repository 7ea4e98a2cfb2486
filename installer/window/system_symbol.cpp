/*
 * Looks up a symbol by name and hands back its aspect ratio with the function that draws it, or
 * nothing for an unknown name.
 */
#include "installer/window/system_symbol.h"

#include <QPainterPath>

namespace lumensnap::window {
namespace {

// Two overlapping rounded squares: the front one lower left, the back one upper right,
// only its part outside the front square visible.
void drawSquareOnSquare(QPainter& painter, const QRectF& bounds, const QColor& tint) {
    const qreal unit = std::min(bounds.width(), bounds.height());
    const QPointF origin = bounds.center() - QPointF(unit / 2, unit / 2);
    const qreal stroke = unit * 0.075;
    const qreal side = unit * 0.68;
    const qreal radius = unit * 0.15;
    // Both squares are inset by half a stroke so that their outlines stay inside the unit: at 100
    // the back one ends at 96.25, and its 7.5 stroke reaches exactly 100.
    const QRectF back(origin + QPointF(unit - side - stroke / 2, stroke / 2), QSizeF(side, side));
    const QRectF front(origin + QPointF(stroke / 2, unit - side - stroke / 2), QSizeF(side, side));

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(tint, stroke);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen);

    QPainterPath outside;
    outside.addRect(bounds.adjusted(-stroke, -stroke, stroke, stroke));
    QPainterPath frontArea;
    frontArea.addRoundedRect(
        front.adjusted(-stroke * 1.2, -stroke * 1.2, stroke * 1.2, stroke * 1.2), radius + stroke,
        radius + stroke);
    // Cuts the grown front square out of the back one's drawing area. At 100 it grows by 9 and the
    // front outline takes 3.75 of that, which leaves a gap of 5.25.
    painter.setClipPath(outside.subtracted(frontArea));
    painter.drawRoundedRect(back, radius, radius);
    painter.setClipping(false);
    painter.drawRoundedRect(front, radius, radius);
    painter.restore();
}

}  // namespace

std::optional<SystemSymbol> systemSymbol(const QString& name) {
    if (name == QStringLiteral("square.on.square")) return SystemSymbol{1.0, drawSquareOnSquare};
    return std::nullopt;
}

}  // namespace lumensnap::window
