#pragma once

#include <QString>
#include <QStringList>

#include "installer/window/window_texts.h"

namespace lumensnap::window {

struct StatusTexts {
    QString headline;
    QString detail;
    // Whether the detail carries a failure's diagnostic, which the user may need to copy.
    bool showsDiagnostic = false;
    // The diagnostic's length at the end of the detail: it goes to support exactly as it is,
    // so it is drawn without line-breaking marks.
    qsizetype diagnosticLength = 0;
};

// The host an update replaces and the one it brings (or would bring).
struct HostChange {
    QString fromVersion, fromDigest;
    QString toVersion, toDigest;
    bool operator==(const HostChange&) const = default;
};

// What the last action learnt about the installation, beyond its state word; only the Linux
// edition learns any of it.
struct InstallationFacts {
    // The browsers the verified installation is registered with.
    QStringList registeredBrowsers;
    // Sandboxed browsers found in the home, each named with its sandbox: "Chromium (snap)".
    QStringList sandboxedBrowsers;
    // Sandboxed browsers that may reach the host through the desktop's portal: "Firefox (snap)".
    QStringList portalBrowsers;
    // For "updateReady" and "updated".
    HostChange change;
    bool operator==(const InstallationFacts&) const = default;
};

// The status box's texts for a state word: "installed", "notInstalled", "removed",
// "packageError" and "error" (exact, case-sensitive), in the Linux edition also "updateReady"
// and "updated", every other word the neutral prompt. Only "packageError" and "error" show
// the diagnostic, right after their "Details: ". "installed" and "updated" begin their detail
// with a line naming the browsers registered, when there are any; the states that Check and
// Install reach end it with the sandboxed browsers that cannot use Lumensnap, then those that
// may reach it through the desktop's portal.
StatusTexts statusTexts(const QString& state, bool japanese, const QString& diagnostic,
                        const InstallationFacts& facts = {});

// The state a status text stands for: "notInstalled" when it begins exactly with
// "Not installed", "updateReady" when the layout tells updates and it begins with
// "Update ready", else "installed".
QString stateForStatusText(const QString& statusText);

// "version 0.4.0 → 0.4.2" when the versions differ, else the hosts' digests shortened; in
// Japanese when asked.
QString describeChange(const HostChange& change, bool japanese);

}  // namespace lumensnap::window
