#pragma once

#include "host/clipboard/held_clipboard.h"

namespace lumensnap::host {

// The selection of the Wayland compositor named by WAYLAND_DISPLAY, through
// its data-control protocol.
class WaylandClipboard final : public HeldClipboard {
  public:
    WaylandClipboard() : WaylandClipboard(Timeouts{}) {}
    explicit WaylandClipboard(Timeouts timeouts)
        : HeldClipboard(ClipboardKind::wayland, timeouts) {}

  protected:
    bool displayNamed() const override;
    void clearOwner(std::chrono::milliseconds timeout) override;
    std::optional<std::string> readURIList(std::chrono::milliseconds timeout) override;
};

}  // namespace lumensnap::host
