#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>
#include <span>

#include "host/app/caller.h"
#include "host/app/message_loop.h"
#include "host/channel/framing.h"
#include "host/clipboard/desktop_clipboard.h"
#include "host/clipboard/holder_main.h"
#include "host/common/limits.h"

namespace {

// A standard descriptor left closed by whoever started the host would be taken
// by the next file it opens (the storage lock), and replies would land there.
// Each closed one is held by /dev/null, opened for reading only, so that output
// to it fails like any other failed write.
void holdClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int held = ::open("/dev/null", O_RDONLY);
        if (held != fd) ::_exit(1);  // the lowest free descriptor is this one
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace lumensnap::host;
    holdClosedStandardDescriptors();
    // The clipboard holder is this program started afresh (see ClipboardHolder).
    if (isHolderInvocation(argc, argv)) return runClipboardHolder();

    // A closed stdout must be a write error, not a silent death.
    ::signal(SIGPIPE, SIG_IGN);

    const auto caller = acceptedCaller(
        std::span<const char* const>(argv + 1, argc > 1 ? static_cast<std::size_t>(argc - 1) : 0));
    if (!caller) {
        static const char line[] = "Lumensnap: caller origin rejected.\n";
        [[maybe_unused]] auto written = ::write(2, line, sizeof line - 1);
        return 1;
    }

    Channel channel;
    DesktopClipboard clipboard;
    return runMessageLoop(channel, clipboard, *caller);
}
