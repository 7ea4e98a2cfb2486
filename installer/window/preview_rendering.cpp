#include "installer/window/preview_rendering.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QLayout>
#include <QPixmap>
#include <QSaveFile>

namespace lumensnap::window {

std::optional<QImage> renderContent(QWidget& content, int scale) {
    // Palette changes reach existing widgets through posted events. A never-shown window
    // does not hear of text changes, so every layout is measured afresh.
    QCoreApplication::sendPostedEvents();
    for (QLayout* layout : content.findChildren<QLayout*>()) layout->invalidate();
    if (QLayout* layout = content.window()->layout()) {
        layout->invalidate();
        layout->activate();
    }
    QPixmap pixmap;
    if (scale == 1) {
        pixmap = content.grab();
    } else {
        pixmap = QPixmap(content.size() * scale);
        if (!pixmap.isNull()) {
            pixmap.setDevicePixelRatio(scale);
            pixmap.fill(Qt::transparent);
            content.render(&pixmap);
        }
    }
    if (pixmap.isNull()) return std::nullopt;
    return pixmap.toImage();
}

int renderPreview(QWidget& content, const QString& path, int scale) {
    const std::optional<QImage> image = renderContent(content, scale);
    if (!image) return previewFailed;

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image->save(&buffer, "PNG")) return previewFailed;

    // A failed write leaves a file already at the path as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return previewFailed;
    if (file.write(png) != png.size()) return previewFailed;
    return file.commit() ? previewWritten : previewFailed;
}

}  // namespace lumensnap::window
