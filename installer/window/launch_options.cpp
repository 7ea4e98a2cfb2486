#include "installer/window/launch_options.h"

namespace lumensnap::window {

std::optional<QString> valueAfterFirst(const QStringList& args, const QString& option) {
    const qsizetype at = args.indexOf(option);
    if (at < 0 || at + 1 >= args.size()) return std::nullopt;
    return args[at + 1];
}

bool hasArgument(const QStringList& args, const QString& word) {
    return args.contains(word);
}

int previewScale(const QStringList& args) {
    return valueAfterFirst(args, previewScaleOption) == QStringLiteral("2") ? 2 : 1;
}

}  // namespace lumensnap::window
