#pragma once

#include <QString>
#include <QStringList>

#include "installer/window/window_texts.h"

namespace lumensnap::window {

struct StatusTexts {
    QString headline;
    QString detail;
};

// The status box's texts for a state word: "installed", "notInstalled", "removed",
// "packageError" and "error" (exact, case-sensitive), every other word the neutral prompt.
// Only "packageError" and "error" show the diagnostic, right after their "Details: ".
// "installed" begins its detail with a line naming the browsers registered, when there are any.
StatusTexts statusTexts(const QString& state, bool japanese, const QString& diagnostic,
                        const QStringList& registeredBrowsers = {});

// The state a status text stands for: "notInstalled" when it begins exactly with
// "Not installed", else "installed".
QString stateForStatusText(const QString& statusText);

}  // namespace lumensnap::window
