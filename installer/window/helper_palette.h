#pragma once

#include <QPalette>

#include "installer/window/appearance.h"

namespace lumensnap::window {

// The window's colours for one appearance, every group filled (Disabled included) so
// that disabled controls read as disabled in both appearances.
QPalette helperPalette(Appearance appearance);

}  // namespace lumensnap::window
