/*
 * Gathers PNG resources from 16 to 256 pixels into one icon, for Qt to choose from.
 */
#include "installer/window/window_icon.h"

namespace lumensnap::window {

QIcon helperIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/lumensnap-helper-%1.png").arg(size),
                     QSize(size, size));
    return icon;
}

}  // namespace lumensnap::window
