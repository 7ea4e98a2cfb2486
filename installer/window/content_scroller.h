#pragma once

#include <QScrollArea>

namespace lumensnap::window {

// The scroll area around the window's content: no frame, no horizontal scrolling and no
// keyboard stop of its own, its content as wide as it is. The content scrolls vertically only
// when even a window as tall as the screen cannot hold it.
//
// Assistive technologies reach it through an interface of its own. The toolkit's interface for
// a scroll area takes a child's index without checking it against the children it has now: a
// screen reader that counted the children while the scroll bar showed, and asks for the last one
// after the bar has gone (the window grows when a long status arrives), makes it read past the
// end of its list and crash the Helper.
class ContentScroller : public QScrollArea {
    Q_OBJECT

  public:
    // Takes `content` into the scroll area.
    explicit ContentScroller(QWidget* content, QWidget* parent = nullptr);
};

}  // namespace lumensnap::window
