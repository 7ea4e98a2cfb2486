#pragma once

#include <QFrame>

namespace lumensnap::window {

// The rounded box around the status texts and the buttons: separator-coloured border,
// control-background fill, corner radius 12, content margins 16.
class StatusBox : public QFrame {
    Q_OBJECT

  public:
    explicit StatusBox(QWidget* parent = nullptr);

    static constexpr int cornerRadius = 12;
    static constexpr int contentMargin = 16;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace lumensnap::window
