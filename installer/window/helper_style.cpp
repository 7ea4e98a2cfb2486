#include "installer/window/helper_style.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOptionButton>

#include "installer/window/semantic_colours.h"

namespace lumensnap::window {

HelperStyle::HelperStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

namespace {

QPainterPath buttonShape(const QRect& rect, qreal inset) {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect).adjusted(inset, inset, -inset, -inset), 4, 4);
    return shape;
}

// Keyboard focus, drawn inside the button's own rectangle since a widget cannot paint beyond
// it: a two-pixel accent ring on an ordinary button, and on the accent-filled button a ring
// in the colour of its title, which the fill would otherwise swallow.
void drawFocusRing(const QStyleOption& option, bool onAccent, QPainter& painter) {
    QColor ring = option.palette.color(onAccent ? QPalette::HighlightedText : semantic::accent);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ring, 2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(buttonShape(option.rect, onAccent ? 2.5 : 1.0));
    painter.restore();
}

}  // namespace

void HelperStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                QPainter* painter, const QWidget* widget) const {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element != PE_PanelButtonCommand || !button) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const bool accentButton =
        (button->features & QStyleOptionButton::DefaultButton) && (option->state & State_Enabled);
    if (accentButton) {
        const bool pressed = option->state & (State_Sunken | State_On);
        const QColor accent = option->palette.color(semantic::accent);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = buttonShape(option->rect, 0.5);
        painter->fillPath(shape, pressed ? accent.darker(120) : accent);
        painter->setPen(QPen(accent.darker(pressed ? 135 : 115), 1.0));
        painter->drawPath(shape);
        painter->restore();
    } else {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    if (option->state & State_HasFocus) drawFocusRing(*option, accentButton, *painter);
}

}  // namespace lumensnap::window
