#pragma once

#include <memory>

#include "host/clipboard/held_clipboard.h"

namespace lumensnap::host {

class XConnection;

// The X11 CLIPBOARD selection of the display named by DISPLAY (an X11
// session, or Xwayland under a compositor without data-control).
class X11Clipboard final : public HeldClipboard {
  public:
    X11Clipboard();
    explicit X11Clipboard(Timeouts timeouts);
    ~X11Clipboard() override;

  protected:
    bool displayNamed() const override;
    void clearOwner(std::chrono::milliseconds timeout) override;
    std::optional<std::string> readURIList(std::chrono::milliseconds timeout) override;

  private:
    // The one connection that clears and reads back, opened on first use and
    // kept: while it lives the server has a client, so a server that resets
    // when its last client leaves cannot reset between the clear and the
    // holder's own connection.
    XConnection& connection(std::chrono::milliseconds timeout);

    std::unique_ptr<XConnection> kept;
};

}  // namespace lumensnap::host
