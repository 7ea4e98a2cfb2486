#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

namespace lumensnap::window {

// Exit statuses of a preview rendering.
inline constexpr int previewWritten = 0;
inline constexpr int previewFailed = 2;

// The content view drawn over its whole bounds at `scale` pixels per point, after its
// pending layout and palette events; nothing when no bitmap could be made.
std::optional<QImage> renderContent(QWidget& content, int scale);

// Renders the content view and writes it as a PNG file to `path` (replacing a file there,
// creating no folders). Returns previewWritten, or previewFailed when the bitmap, the
// encoding or the write fails.
int renderPreview(QWidget& content, const QString& path, int scale);

}  // namespace lumensnap::window
