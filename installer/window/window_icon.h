#pragma once

#include <QIcon>

namespace lumensnap::window {

// The Helper's own icon, the desktop entry's, at every size the program carries.
QIcon helperIcon();

}  // namespace lumensnap::window
