#include "installer/window/helper_style.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOptionButton>

#include "installer/window/semantic_colours.h"

namespace lumensnap::window {

HelperStyle::HelperStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void HelperStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                QPainter* painter, const QWidget* widget) const {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    const bool accentButton = element == PE_PanelButtonCommand && button &&
                              (button->features & QStyleOptionButton::DefaultButton) &&
                              (option->state & State_Enabled);
    if (!accentButton) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const bool pressed = option->state & (State_Sunken | State_On);
    const QColor accent = option->palette.color(semantic::accent);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter->fillPath(shape, pressed ? accent.darker(120) : accent);
    painter->setPen(QPen(accent.darker(pressed ? 135 : 115), 1.0));
    painter->drawPath(shape);
    painter->restore();
}

}  // namespace lumensnap::window
