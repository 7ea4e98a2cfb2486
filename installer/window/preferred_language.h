#pragma once

#include <QStringList>

namespace lumensnap::window {

// The window opens in Japanese when the user's first preferred language is Japanese
// ("ja", "ja-JP"); "en-JP" or an empty list mean English.
bool prefersJapanese(const QStringList& preferredLanguages);

// The language the window starts in: the value after the first "--language" ("ja" gives
// Japanese, anything else English), else the preferred languages decide.
bool startsInJapanese(const QStringList& args, const QStringList& preferredLanguages);

// The user's preferred languages, most preferred first.
QStringList systemPreferredLanguages();

}  // namespace lumensnap::window
