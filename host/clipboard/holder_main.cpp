#include "host/clipboard/holder_main.h"

#include <signal.h>
#include <unistd.h>

#include <exception>
#include <string>

#include "host/clipboard/holder_control.h"
#include "host/clipboard/holder_lifetime.h"
#include "host/clipboard/holder_request.h"
#include "host/clipboard/selection_contents.h"
#include "host/clipboard/wayland/selection_source.h"
#include "host/clipboard/x11/selection_server.h"

namespace lumensnap::host {

namespace {

// Far above any batch's list; the request is read whole before anything else.
constexpr std::size_t maxRequestBytes = 64u << 20;

}  // namespace

int runClipboardHolder() {
    // Started by the host as its child: the holder proper is a child of this
    // first process, which ends at once, so that init becomes its parent.
    const pid_t holder = ::fork();
    if (holder < 0) {
        sendControlText(holderControl, "failed fork\n");
        return 1;
    }
    if (holder > 0) ::_exit(0);
    // The holder's own pid, before any other line: the host kills by it.
    sendControlText(holderControl, "holder " + std::to_string(::getpid()) + "\n");
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
    try {
        const auto text = readControlMessage(holderControl, maxRequestBytes,
                                             std::chrono::steady_clock::now() + holderRequestWait);
        if (!text) {
            sendControlText(holderControl, "failed no request\n");
            return 1;
        }
        const auto request = decodeHolderRequest(*text);
        const auto contents = selectionContents(request.files);
        HolderLifetime lifetime(request.lifetime, request.wallDeadline);
        if (lifetime.over()) {
            sendControlText(holderControl, "failed the batch is about to expire\n");
            return 1;
        }
        if (request.kind == ClipboardKind::wayland)
            serveWaylandSelection(contents, holderControl, request.setupTimeout,
                                  request.sendTimeout, lifetime);
        else
            serveSelection(contents, holderControl, request.setupTimeout, request.sendTimeout,
                           lifetime);
    } catch (const std::exception& error) {
        sendControlText(holderControl, std::string("failed ") + error.what() + "\n");
        return 1;
    } catch (...) {
        sendControlText(holderControl, "failed\n");
        return 1;
    }
    return 0;
}

}  // namespace lumensnap::host
