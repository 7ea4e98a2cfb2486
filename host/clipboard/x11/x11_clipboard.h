#pragma once

#include "host/clipboard/held_clipboard.h"

namespace lumensnap::host {

// The X11 CLIPBOARD selection of the display named by DISPLAY (an X11
// session, or Xwayland under a compositor without data-control).
class X11Clipboard final : public HeldClipboard {
  public:
    X11Clipboard() : X11Clipboard(Timeouts{}) {}
    explicit X11Clipboard(Timeouts timeouts) : HeldClipboard(ClipboardKind::x11, timeouts) {}

  protected:
    bool displayNamed() const override;
    void clearOwner(std::chrono::milliseconds timeout) override;
    std::optional<std::string> readURIList(std::chrono::milliseconds timeout) override;
};

}  // namespace lumensnap::host
