#pragma once

#include <QString>

namespace lumensnap::window {

// What the Helper says when it starts with no display to open its window on, in English or
// Japanese.
QString noGraphicalSession(bool japanese);

// Whether the environment names a display, or a Qt platform chosen on purpose.
bool namesADisplay();

// Until the application object exists, a failure of the toolkit's platform plugin (which Qt
// reports by aborting with advice to reinstall) prints `message` and exits with status 1
// instead.
void reportMissingDisplayPlainly(const QString& message);
void stopReportingMissingDisplay();

}  // namespace lumensnap::window
