#pragma once

#include <QWidget>

#include "installer/window/system_symbol.h"

namespace lumensnap::window {

// An image view for a system symbol at a fixed width, its height following the image,
// tinted with the accent colour of the appearance in force.
class SymbolView : public QWidget {
    Q_OBJECT

  public:
    SymbolView(SystemSymbol symbol, int width, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    SystemSymbol symbol;
};

}  // namespace lumensnap::window
