#include "installer/window/preferred_language.h"

#include <QLocale>

#include "installer/window/launch_options.h"

namespace lumensnap::window {

bool prefersJapanese(const QStringList& preferredLanguages) {
    return !preferredLanguages.isEmpty() && preferredLanguages.front().startsWith(u"ja");
}

bool startsInJapanese(const QStringList& args, const QStringList& preferredLanguages) {
    if (const auto language = valueAfterFirst(args, languageOption))
        return *language == QStringLiteral("ja");
    return prefersJapanese(preferredLanguages);
}

QStringList systemPreferredLanguages() {
    return QLocale::system().uiLanguages();
}

}  // namespace lumensnap::window
