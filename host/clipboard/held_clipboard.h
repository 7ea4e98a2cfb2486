#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "host/clipboard/clipboard.h"
#include "host/clipboard/holder_request.h"

namespace lumensnap::host {

class ClipboardHolder;
class StartedHolder;

// A desktop clipboard served by a detached holder process, so that it
// outlives the host. Never throws and never waits on the display without a
// deadline: no display, a server that does not answer, a holder that cannot
// take the clipboard or a read that times out all count as failures.
class HeldClipboard : public Clipboard {
  public:
    struct Timeouts {
        std::chrono::milliseconds ownership{5'000};   // holder started until it owns the clipboard
        std::chrono::milliseconds readBack{5'000};    // reading the clipboard back, or clearing it
        std::chrono::milliseconds release{2'000};     // a released holder to end
        std::chrono::milliseconds send{2'000};        // a reader to take the next part of a target
        std::chrono::seconds holderLifetime{86'400};  // a complete batch's own lifetime
        std::chrono::seconds expiryMargin{60};  // the holder ends this long before its batch can
    };

    explicit HeldClipboard(ClipboardKind kind, Timeouts timeouts);
    ~HeldClipboard() override;  // the holder keeps serving

    // Starts a holder's program, which waits for the write's request.
    void prepare() override;
    // Ends the holder this clipboard started, if any, which lets go of the
    // clipboard unless another program has taken it since. With no holder of
    // ours, sets the clipboard to nothing, so that the previous owner's
    // contents are gone.
    void clear() override;
    // Has a holder (the one prepared, while it still waits, else a new one)
    // take the clipboard and serve these files.
    bool writeFileURLs(const std::vector<std::filesystem::path>& files) override;
    // The files the clipboard offers as text/uri-list, whoever serves them (a
    // clipboard manager that took over with the same list counts); empty when
    // it offers none or cannot be read.
    std::vector<std::filesystem::path> readFileURLs() override;

    // The pid of the running holder, if one was started and not cleared.
    std::optional<pid_t> holderPID() const;

  protected:
    // Whether the session names a display of this kind at all.
    virtual bool displayNamed() const = 0;
    // Sets the clipboard to nothing; throws when that cannot be done in time.
    virtual void clearOwner(std::chrono::milliseconds timeout) = 0;
    // The clipboard's text/uri-list, or nothing; throws when it cannot be read in time.
    virtual std::optional<std::string> readURIList(std::chrono::milliseconds timeout) = 0;

    const Timeouts timeouts;

  private:
    const ClipboardKind kind;
    std::unique_ptr<ClipboardHolder> holder;
    std::unique_ptr<StartedHolder> prepared;
};

}  // namespace lumensnap::host
