#pragma once

#include <QPalette>
#include <QStringList>

#include <optional>

namespace lumensnap::window {

enum class Appearance { light, dark };

// "--dark" anywhere wins over "--light"; neither means the system's appearance.
std::optional<Appearance> requestedAppearance(const QStringList& args);

// Light or dark, judged from the window colour of the palette the platform offers.
Appearance appearanceOf(const QPalette& platformPalette);

}  // namespace lumensnap::window
