#include "installer/window/status_box.h"

#include <QPainter>
#include <QPainterPath>

#include "installer/window/semantic_colours.h"

namespace lumensnap::window {

StatusBox::StatusBox(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
    setContentsMargins(0, 0, 0, 0);
}

void StatusBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A one-pixel border drawn on the pixel centres stays crisp.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(outline, cornerRadius, cornerRadius);
    painter.fillPath(path, palette().color(semantic::controlBackground));
    painter.setPen(QPen(palette().color(semantic::separator), 1.0));
    painter.drawPath(path);
}

}  // namespace lumensnap::window
