#include "installer/window/helper_palette.h"

#include "installer/window/semantic_colours.h"

namespace lumensnap::window {
namespace {

struct Colours {
    QColor window, control, button, label, secondaryLabel, separator, accent;
    QColor disabledLabel, disabledButton, alternateControl, link;
};

Colours coloursOf(Appearance appearance) {
    if (appearance == Appearance::dark) {
        return {.window = QColor(0x32, 0x32, 0x32),
                .control = QColor(0x1e, 0x1e, 0x1e),
                .button = QColor(0x5a, 0x5a, 0x5a),
                .label = QColor(255, 255, 255, 217),
                .secondaryLabel = QColor(255, 255, 255, 140),
                .separator = QColor(0x4b, 0x4b, 0x4b),
                .accent = QColor(0x0a, 0x84, 0xff),
                .disabledLabel = QColor(255, 255, 255, 64),
                .disabledButton = QColor(0x45, 0x45, 0x45),
                .alternateControl = QColor(0x26, 0x26, 0x26),
                .link = QColor(0x41, 0x9c, 0xff)};
    }
    return {.window = QColor(0xec, 0xec, 0xec),
            .control = QColor(0xff, 0xff, 0xff),
            .button = QColor(0xff, 0xff, 0xff),
            .label = QColor(0, 0, 0, 217),
            .secondaryLabel = QColor(0, 0, 0, 128),
            .separator = QColor(0xd3, 0xd3, 0xd3),
            .accent = QColor(0x00, 0x7a, 0xff),
            .disabledLabel = QColor(0, 0, 0, 64),
            .disabledButton = QColor(0xf4, 0xf4, 0xf4),
            .alternateControl = QColor(0xf4, 0xf4, 0xf4),
            .link = QColor(0x00, 0x68, 0xda)};
}

}  // namespace

QPalette helperPalette(Appearance appearance) {
    const Colours c = coloursOf(appearance);
    // Starting from the button and window colours gives Fusion its bevel shades.
    QPalette palette(c.button, c.window);
    const auto all = [&palette](QPalette::ColorRole role, const QColor& colour) {
        palette.setColor(QPalette::All, role, colour);
    };
    all(semantic::windowBackground, c.window);
    all(semantic::label, c.label);
    all(QPalette::Text, c.label);
    all(QPalette::ButtonText, c.label);
    all(QPalette::BrightText, Qt::white);
    all(semantic::controlBackground, c.control);
    all(QPalette::AlternateBase, c.alternateControl);
    all(QPalette::Button, c.button);
    all(semantic::secondaryLabel, c.secondaryLabel);
    all(semantic::separator, c.separator);
    all(semantic::accent, c.accent);
    all(QPalette::HighlightedText, Qt::white);
    all(QPalette::Link, c.link);
    all(QPalette::LinkVisited, c.link);
    all(QPalette::ToolTipBase, c.control);
    all(QPalette::ToolTipText, c.label);

    for (QPalette::ColorRole role : {semantic::label, QPalette::Text, QPalette::ButtonText,
                                     semantic::secondaryLabel, QPalette::HighlightedText}) {
        palette.setColor(QPalette::Disabled, role, c.disabledLabel);
    }
    palette.setColor(QPalette::Disabled, QPalette::Button, c.disabledButton);
    palette.setColor(QPalette::Disabled, semantic::accent, c.separator);
    return palette;
}

}  // namespace lumensnap::window
