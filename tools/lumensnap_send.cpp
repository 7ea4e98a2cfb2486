// lumensnap-send: drives a Lumensnap host the way the browser extension does.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "host/common/limits.h"
#include "tools/batch_sender.h"
#include "tools/host_peer.h"
#include "tools/png_file.h"
#include "tools/progress_line.h"
#include "tools/send_failure.h"
#include "tools/send_options.h"

namespace {

using namespace lumensnap::tools;

int run(const SendOptions& options) {
    // Every file is opened before the host starts, so a typo costs no batch.
    std::vector<PngFile> files;
    files.reserve(options.files.size());
    for (const auto& path : options.files) files.emplace_back(path);

    HostPeer host(options.host, options.origin);
    const std::string hello = sendHello(host);
    if (options.helloOnly) {
        std::cout << hello << '\n';
        host.finish();
        return 0;
    }

    const bool showProgress = ::isatty(2) == 1;
    bool progressShown = false;
    const auto show = [&](const Progress& progress) {
        std::fprintf(stderr, "\r%s\x1b[K", progressLine(progress).c_str());
        std::fflush(stderr);
        progressShown = true;
    };
    const auto endProgress = [&] {
        if (progressShown) std::fputc('\n', stderr);
        progressShown = false;
    };
    try {
        const std::string reply =
            sendBatch(host, files, options.chunkBytes,
                      showProgress ? std::function<void(const Progress&)>(show) : nullptr);
        endProgress();
        std::cout << reply << '\n';
    } catch (...) {
        endProgress();
        throw;
    }
    host.finish();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A host that went away must show up as a write error, not end this program.
    ::signal(SIGPIPE, SIG_IGN);
    SendOptions defaults;
    defaults.host = LUMENSNAP_BUILT_HOST;
    defaults.origin = lumensnap::host::allowedOrigin;
    try {
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        const SendOptions options = parseSendOptions(arguments, defaults);
        if (options.help) {
            std::cout << usageText();
            return 0;
        }
        return run(options);
    } catch (const UsageError& error) {
        std::cerr << "lumensnap-send: " << error.what() << '\n' << usageText();
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "lumensnap-send: " << error.what() << '\n';
        return 1;
    }
}
