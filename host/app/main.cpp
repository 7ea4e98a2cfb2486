#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "host/app/message_loop.h"
#include "host/channel/framing.h"
#include "host/clipboard/desktop_clipboard.h"
#include "host/clipboard/holder_main.h"
#include "host/common/limits.h"

int main(int argc, char** argv) {
    using namespace lumensnap::host;
    // The clipboard holder is this program started afresh (see ClipboardHolder).
    if (isHolderInvocation(argc, argv)) return runClipboardHolder();

    // A closed stdout must be a write error, not a silent death.
    ::signal(SIGPIPE, SIG_IGN);

    if (argc < 2 || allowedOrigin != argv[1]) {
        static const char line[] = "Lumensnap: caller origin rejected.\n";
        [[maybe_unused]] auto written = ::write(2, line, sizeof line - 1);
        return 1;
    }

    Channel channel;
    DesktopClipboard clipboard;
    return runMessageLoop(channel, clipboard);
}
