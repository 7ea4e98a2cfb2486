#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>

#include "host/clipboard/clipboard.h"

namespace lumensnap::host {

class ClipboardHolder;

// The X11 CLIPBOARD selection, served by a detached holder process so that it
// outlives the host. Never throws and never waits on the X server without a
// deadline: no display, a server that does not answer, a holder that cannot
// take the clipboard or a read that times out all count as failures.
class X11Clipboard final : public Clipboard {
  public:
    struct Timeouts {
        std::chrono::milliseconds ownership{5'000};   // holder started until it owns the clipboard
        std::chrono::milliseconds readBack{5'000};    // reading the clipboard back
        std::chrono::milliseconds release{2'000};     // a released holder to end
        std::chrono::seconds holderLifetime{86'400};  // a complete batch's own lifetime
    };

    X11Clipboard();
    explicit X11Clipboard(Timeouts timeouts);
    ~X11Clipboard() override;  // the holder keeps serving

    // Ends the holder this clipboard started, if any, so that the clipboard no
    // longer offers what it wrote. X11 has no empty clipboard of its own: with
    // nothing written yet there is nothing to do, and the next write replaces
    // whatever another client holds.
    void clear() override;
    // Starts a holder that takes the clipboard and serves these files.
    bool writeFileURLs(const std::vector<std::filesystem::path>& files) override;
    // The files our holder serves as text/uri-list, read through a separate
    // connection; empty when our holder no longer owns the clipboard.
    std::vector<std::filesystem::path> readFileURLs() override;

    // The pid of the running holder, if one was started and not cleared.
    std::optional<pid_t> holderPID() const;

  private:
    Timeouts timeouts;
    std::unique_ptr<ClipboardHolder> holder;
};

}  // namespace lumensnap::host
