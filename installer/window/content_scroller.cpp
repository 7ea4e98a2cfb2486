#include "installer/window/content_scroller.h"

#include <QAccessibleWidget>
#include <QScrollBar>

namespace lumensnap::window {
namespace {

// The same children as the toolkit gives a scroll area (its viewport, the containers of the
// scroll bars that show, a corner widget that shows), read afresh for every question, and
// nothing for an index outside them.
class ContentScrollerAccessible : public QAccessibleWidget {
  public:
    explicit ContentScrollerAccessible(ContentScroller* scroller)
        : QAccessibleWidget(scroller, QAccessible::Client) {}

    int childCount() const override { return static_cast<int>(shownChildren().size()); }

    QAccessibleInterface* child(int index) const override {
        const QWidgetList children = shownChildren();
        if (index < 0 || index >= children.size()) return nullptr;
        return QAccessible::queryAccessibleInterface(children.at(index));
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        return static_cast<int>(shownChildren().indexOf(qobject_cast<QWidget*>(child->object())));
    }

  private:
    QWidgetList shownChildren() const {
        QWidgetList children;
        const auto* scroller = static_cast<const ContentScroller*>(widget());
        if (!scroller) return children;
        if (QWidget* viewport = scroller->viewport()) children << viewport;
        for (const QScrollBar* bar :
             {scroller->horizontalScrollBar(), scroller->verticalScrollBar()})
            if (bar && bar->isVisible() && bar->parentWidget()) children << bar->parentWidget();
        if (QWidget* corner = scroller->cornerWidget(); corner && corner->isVisible())
            children << corner;
        return children;
    }
};

QAccessibleInterface* contentScrollerAccessible(const QString& className, QObject* object) {
    if (className != QLatin1String(ContentScroller::staticMetaObject.className())) return nullptr;
    return new ContentScrollerAccessible(static_cast<ContentScroller*>(object));
}

}  // namespace

ContentScroller::ContentScroller(QWidget* content, QWidget* parent) : QScrollArea(parent) {
    static const bool installed = (QAccessible::installFactory(contentScrollerAccessible), true);
    Q_UNUSED(installed);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // It would be a keyboard stop without a name or a visible focus; focusing a view inside
    // scrolls to it.
    setFocusPolicy(Qt::NoFocus);
    setWidget(content);
}

}  // namespace lumensnap::window
