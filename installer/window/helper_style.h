#pragma once

#include <QProxyStyle>

namespace lumensnap::window {

// Fusion, with the default push button (the one Return presses) filled with the accent
// colour as desktop dialogs draw it (Fusion would only tint it faintly), and a plain focus
// ring on every push button that has keyboard focus.
class HelperStyle : public QProxyStyle {
    Q_OBJECT

  public:
    HelperStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

}  // namespace lumensnap::window
