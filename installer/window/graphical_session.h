#pragma once

#include <string_view>

namespace lumensnap::window {

// What the Helper says when it starts with no display to open its window on.
inline constexpr std::string_view noGraphicalSession =
    "Lumensnap Helper needs a graphical session: no X11 or Wayland display could be opened "
    "(DISPLAY and WAYLAND_DISPLAY are unset or unusable).\n"
    "To draw the window without a display, use: --render-preview FILE.png\n";

// Whether the environment names a display, or a Qt platform chosen on purpose.
bool namesADisplay();

// Until the application object exists, a failure of the toolkit's platform plugin (which Qt
// reports by aborting with advice to reinstall) prints noGraphicalSession and exits with
// status 1 instead.
void reportMissingDisplayPlainly();
void stopReportingMissingDisplay();

}  // namespace lumensnap::window
