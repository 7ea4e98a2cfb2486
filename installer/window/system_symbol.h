#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

namespace lumensnap::window {

// A symbol image of the system's symbol set, drawn as a template in one tint colour.
struct SystemSymbol {
    qreal aspectRatio;  // width / height
    std::function<void(QPainter&, const QRectF&, const QColor&)> draw;
};

// The symbol of that name, or nothing when this platform has no image for it. Only
// "square.on.square" exists here, drawn by hand since the platform has no symbol set.
std::optional<SystemSymbol> systemSymbol(const QString& name);

}  // namespace lumensnap::window
