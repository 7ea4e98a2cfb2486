#include "installer/window/preferred_language.h"

#include <QLocale>

namespace lumensnap::window {

bool prefersJapanese(const QStringList& preferredLanguages) {
    return !preferredLanguages.isEmpty() && preferredLanguages.front().startsWith(u"ja");
}

QStringList systemPreferredLanguages() {
    return QLocale::system().uiLanguages();
}

}  // namespace lumensnap::window
