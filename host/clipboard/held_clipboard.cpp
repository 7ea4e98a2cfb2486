#include "host/clipboard/held_clipboard.h"

#include <chrono>
#include <thread>
#include <utility>

#include "host/clipboard/clipboard_holder.h"
#include "host/clipboard/holder_lifetime.h"
#include "host/clipboard/uri_list.h"

namespace lumensnap::host {

HeldClipboard::HeldClipboard(ClipboardKind kind, Timeouts timeouts)
    : timeouts(timeouts), kind(kind) {}

HeldClipboard::~HeldClipboard() = default;

void HeldClipboard::prepare() {
    if (prepared || !displayNamed()) return;
    try {
        prepared = std::make_unique<StartedHolder>();
    } catch (...) {
        // The write starts one itself, and says so if it cannot.
    }
}

void HeldClipboard::clear() {
    if (holder) {
        holder->release();
        holder.reset();
        return;
    }
    if (!displayNamed()) return;
    try {
        clearOwner(timeouts.readBack);
    } catch (...) {
        // The write that follows fails the same way and says so.
    }
}

bool HeldClipboard::writeFileURLs(const std::vector<std::filesystem::path>& files) {
    holder.reset();
    if (!displayNamed()) return false;
    try {
        HolderRequest request;
        request.kind = kind;
        request.files = files;
        request.setupTimeout = timeouts.ownership;
        request.sendTimeout = timeouts.send;
        request.lifetime = timeouts.holderLifetime;
        request.wallDeadline = offerDeadline(files, timeouts.holderLifetime, timeouts.expiryMargin);
        const ClipboardHolder::Timeouts holderTimeouts{timeouts.ownership, timeouts.release};
        const auto started = std::exchange(prepared, nullptr);
        holder =
            started && started->waiting()
                ? std::make_unique<ClipboardHolder>(request, holderTimeouts, std::move(*started))
                : std::make_unique<ClipboardHolder>(request, holderTimeouts);
        return true;
    } catch (...) {
        return false;
    }
}

std::vector<std::filesystem::path> HeldClipboard::readFileURLs() {
    if (!displayNamed()) return {};
    // A clipboard manager may take over while the list is being read, and the owner that was
    // asked then ends without answering: a read that yields no list is tried again, against
    // whoever owns the clipboard by then, until the read-back's deadline.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeouts.readBack;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return {};
        try {
            if (const auto text = readURIList(left)) {
                // An owner that ended mid-answer leaves an empty text: no list either.
                if (auto files = parseURIList(*text); files && !files->empty())
                    return std::move(*files);
            }
        } catch (...) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::optional<pid_t> HeldClipboard::holderPID() const {
    if (!holder) return std::nullopt;
    return holder->pid();
}

}  // namespace lumensnap::host
