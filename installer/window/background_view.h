#pragma once

#include <QWidget>

namespace lumensnap::window {

// The window's content view: paints the window background colour of the appearance in
// force, so the window and its rendered preview show the same ground.
class BackgroundView : public QWidget {
    Q_OBJECT

  public:
    explicit BackgroundView(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace lumensnap::window
