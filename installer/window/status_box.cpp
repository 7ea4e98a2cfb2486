#include "installer/window/status_box.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>

#include "installer/window/semantic_colours.h"

namespace lumensnap::window {

namespace {

// A frame would reach assistive technologies as a window frame; the box is a group of the
// status texts and their buttons, named by its accessible name.
QAccessibleInterface* statusBoxAccessible(const QString& className, QObject* object) {
    if (className != QLatin1String(StatusBox::staticMetaObject.className())) return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Grouping);
}

}  // namespace

StatusBox::StatusBox(QWidget* parent) : QFrame(parent) {
    static const bool installed = (QAccessible::installFactory(statusBoxAccessible), true);
    Q_UNUSED(installed);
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
