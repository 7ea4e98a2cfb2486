#include "installer/window/helper_palette.h"

#include "installer/window/semantic_colours.h"

namespace lumensnap::window {
namespace {

struct Colours {
    QColor window, control, button, label, secondaryLabel, separator, accent, onAccent;
    QColor disabledLabel, disabledButton, alternateControl, link;
};

Colours coloursOf(Appearance appearance) {
    if (appearance == Appearance::dark) {
        return {.window = QColor(0x32, 0x32, 0x32),
                .control = QColor(0x1e, 0x1e, 0x1e),
                // Fusion lightens the face; its text keeps 4.5:1 on the lightest part.
                .button = QColor(0x44, 0x44, 0x44),
                .label = QColor(255, 255, 255, 217),
                .secondaryLabel = QColor(255, 255, 255, 140),
                .separator = QColor(0x4b, 0x4b, 0x4b),
                // Bright enough for the mark and focus rings on the dark ground (3:1), so
                // the text on it is dark (5.3:1) rather than white (3.65:1).
                .accent = QColor(0x0a, 0x84, 0xff),
                .onAccent = QColor(0x00, 0x00, 0x00),
                .disabledLabel = QColor(255, 255, 255, 64),
                .disabledButton = QColor(0x45, 0x45, 0x45),
                .alternateControl = QColor(0x26, 0x26, 0x26),
                .link = QColor(0x41, 0x9c, 0xff)};
    }
    return {.window = QColor(0xec, 0xec, 0xec),
            .control = QColor(0xff, 0xff, 0xff),
            .button = QColor(0xff, 0xff, 0xff),
            .label = QColor(0, 0, 0, 217),
            // 4.5:1 and more on the window colour, for text of 11 to 14 pixels.
            .secondaryLabel = QColor(0, 0, 0, 150),
            .separator = QColor(0xd3, 0xd3, 0xd3),
            // White text on it 5.3:1; 4.5:1 itself against the window colour.
            .accent = QColor(0x00, 0x68, 0xda),
            .onAccent = QColor(0xff, 0xff, 0xff),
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
    all(QPalette::HighlightedText, c.onAccent);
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
