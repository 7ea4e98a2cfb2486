#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "host/clipboard/clipboard.h"

namespace lumensnap::host {

// The clipboard of the session the host runs in: a Wayland session whose
// compositor offers data-control gets the Wayland clipboard; anything else
// (an X11 session, or a Wayland compositor without data-control, through
// Xwayland) the X11 one. With neither reachable, the X11 one fails its write.
enum class DesktopChoice { wayland, x11 };

// Asks the session once; a compositor that does not answer within the
// timeout counts as offering nothing.
DesktopChoice chooseDesktopClipboard(
    std::chrono::milliseconds timeout = std::chrono::milliseconds(2'000));
std::string_view describe(DesktopChoice choice);

// Decides at its first use, so a host that never reaches its last image
// never connects.
class DesktopClipboard final : public Clipboard {
  public:
    DesktopClipboard();
    ~DesktopClipboard() override;

    void prepare() override;
    void clear() override;
    bool writeFileURLs(const std::vector<std::filesystem::path>& files) override;
    std::vector<std::filesystem::path> readFileURLs() override;

  private:
    Clipboard& chosen();

    std::unique_ptr<Clipboard> clipboard;
};

}  // namespace lumensnap::host
