#include "installer/window/appearance.h"

#include "installer/window/launch_options.h"

namespace lumensnap::window {

std::optional<Appearance> requestedAppearance(const QStringList& args) {
    if (hasArgument(args, darkOption)) return Appearance::dark;
    if (hasArgument(args, lightOption)) return Appearance::light;
    return std::nullopt;
}

Appearance appearanceOf(const QPalette& platformPalette) {
    return platformPalette.color(QPalette::Active, QPalette::Window).lightness() < 128
               ? Appearance::dark
               : Appearance::light;
}

}  // namespace lumensnap::window
