#include "host/app/message_loop.h"

#include <sched.h>

#include <exception>
#include <memory>
#include <string>

#include "host/common/bridge_error.h"
#include "host/storage/cache_root.h"
#include "host/transfer/transfer.h"
#include "layout/platform_layout.h"

namespace lumensnap::host {

namespace {

// The text the peer sees: a refusal's own, never a platform error's wording.
std::string replyText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const BridgeError& refusal) {
        return refusal.message;
    } catch (...) {
        return "Local native operation failed.";
    }
}

Reply errorReply(const std::string& text) {
    return Reply{{"ok", false}, {"error", text}};
}

bool isHello(const Message& message) {
    const auto op = stringField(message, "op");
    return op && *op == "hello";
}

Reply hello(const Message& message, const std::unique_ptr<Transfer>& transfer,
            const std::string& caller) {
    schema(message, {"op", "v"});
    if (transfer) fail("Diagnostic must precede transfer.");
    return Reply{{"ok", true},
                 {"version", hostVersion},
                 {"protocol", 1},
                 {"origin", caller},
                 {"platform", std::string(layout::helloPlatform)}};
}

}  // namespace

int runMessageLoop(Channel& channel, Clipboard& clipboard, const std::string& caller) {
    return runMessageLoop(channel, clipboard, homeFolder, caller);
}

int runMessageLoop(Channel& channel, Clipboard& clipboard,
                   const std::function<std::filesystem::path()>& home, const std::string& caller) {
    std::unique_ptr<Transfer> transfer;
    for (;;) {
        std::optional<Message> message;
        try {
            message = channel.readMessage();
        } catch (...) {
            // The input can no longer be trusted: end the transfer first, then say why.
            const std::string text = replyText(std::current_exception());
            transfer.reset();
            try {
                channel.send(errorReply(text));
            } catch (...) {
            }
            return 1;
        }
        if (!message) return 0;  // the transfer's destructor abandons and unlocks

        try {
            if (isHello(*message)) {
                channel.send(hello(*message, transfer, caller));
                continue;
            }
            if (!transfer) transfer = std::make_unique<Transfer>(openCacheRoot(home()), clipboard);
            channel.send(transfer->handle(*message));
            // Writing the reply has just woken the browser's reader, often onto
            // this processor: give way to it, so that the browser's next message
            // is not held up behind the chunk's file write and hand-over below.
            ::sched_yield();
            transfer->settle();
        } catch (...) {
            const std::string text = replyText(std::current_exception());
            if (transfer) transfer->abandon();
            try {
                channel.send(errorReply(text));
                return 0;
            } catch (...) {
                const std::string again = replyText(std::current_exception());
                transfer.reset();
                try {
                    channel.send(errorReply(again));
                } catch (...) {
                }
                return 1;
            }
        }
    }
}

}  // namespace lumensnap::host
