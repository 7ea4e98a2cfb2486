#include "installer/window/status_announcement.h"

#include <QAccessible>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace lumensnap::window {
namespace {

void announce(QLabel& headline, QAccessible::Event change) {
    QAccessibleEvent event(&headline, change);
    QAccessible::updateAccessibility(&event);
}

// The focus that moved while the window was inactive (behind the removal alert) is announced
// before the window's activation, and a screen reader drops it as news from an inactive
// window. Once the window is active again, the headline's focus is announced once more.
class AnnounceOnActivation : public QObject {
  public:
    explicit AnnounceOnActivation(QLabel& headline) : QObject(&headline), headline(&headline) {
        headline.window()->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowActivate && headline && watched == headline->window()) {
            QTimer::singleShot(0, headline, [label = headline] {
                if (label && label->hasFocus()) announce(*label, QAccessible::Focus);
            });
            deleteLater();
        }
        return false;
    }

  private:
    QPointer<QLabel> headline;
};

}  // namespace

void announceStatus(QLabel& headline) {
    QWidget& window = *headline.window();
    if (!window.isActiveWindow()) {
        headline.setFocus(Qt::OtherFocusReason);
        new AnnounceOnActivation(headline);
        window.activateWindow();
        return;
    }
    if (headline.hasFocus()) {
        announce(headline, QAccessible::NameChanged);
        return;
    }
    headline.setFocus(Qt::OtherFocusReason);
}

}  // namespace lumensnap::window
