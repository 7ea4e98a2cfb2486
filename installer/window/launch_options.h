#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace lumensnap::window {

// The launch options are read from the whole argument list, program path included.
// Matching is exact and case-sensitive; a word joined to its value with "=" is no option.

// The argument right after the first occurrence of `option`, or nothing when the option
// is absent or last. Later occurrences never count.
std::optional<QString> valueAfterFirst(const QStringList& args, const QString& option);

// Whether any argument equals `word`.
bool hasArgument(const QStringList& args, const QString& word);

inline const QString languageOption = QStringLiteral("--language");
inline const QString previewStateOption = QStringLiteral("--preview-state");
inline const QString renderPreviewOption = QStringLiteral("--render-preview");
inline const QString darkOption = QStringLiteral("--dark");
inline const QString lightOption = QStringLiteral("--light");
// Review images of a failure: "--preview-diagnostic TEXT" shows TEXT as the failure's details
// in a rendered preview (it counts only together with "--render-preview").
inline const QString previewDiagnosticOption = QStringLiteral("--preview-diagnostic");
// Review images at twice the pixel density: "--preview-scale 2".
inline const QString previewScaleOption = QStringLiteral("--preview-scale");

// Where the preview image goes, when the program runs only to render one.
inline std::optional<QString> renderPreviewPath(const QStringList& args) {
    return valueAfterFirst(args, renderPreviewOption);
}

// Pixels per point of a rendered preview: 2 after "--preview-scale 2", else 1.
int previewScale(const QStringList& args);

}  // namespace lumensnap::window
