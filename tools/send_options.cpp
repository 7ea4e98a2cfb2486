#include "tools/send_options.h"

#include <charconv>

#include "tools/send_failure.h"

namespace lumensnap::tools {

namespace {

std::size_t chunkSize(const std::string& text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 ||
        value > largestChunk)
        throw UsageError("--chunk takes a number of bytes from 1 to " +
                         std::to_string(largestChunk) + ", not \"" + text + "\"");
    return value;
}

}  // namespace

SendOptions parseSendOptions(std::span<const std::string> arguments, SendOptions defaults) {
    SendOptions options = std::move(defaults);
    bool onlyFiles = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= arguments.size()) throw UsageError(argument + " needs a value");
            return arguments[++i];
        };
        if (onlyFiles || argument.empty() || argument[0] != '-' || argument == "-") {
            options.files.emplace_back(argument);
        } else if (argument == "--") {
            onlyFiles = true;
        } else if (argument == "--host") {
            options.host = value();
        } else if (argument == "--origin") {
            options.origin = value();
        } else if (argument == "--chunk") {
            options.chunkBytes = chunkSize(value());
        } else if (argument == "--hello") {
            options.helloOnly = true;
        } else if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else {
            throw UsageError("unknown option " + argument);
        }
    }
    if (options.help) return options;
    if (options.helloOnly && !options.files.empty()) throw UsageError("--hello sends no files");
    if (!options.helloOnly && options.files.empty()) throw UsageError("no PNG files given");
    return options;
}

std::string usageText() {
    return "usage: lumensnap-send [--host PATH] [--origin ORIGIN] [--chunk BYTES] [--hello] "
           "FILE.png...\n"
           "Starts a Lumensnap host and sends the PNG files to it as one batch, the way the\n"
           "browser extension does; prints the host's commit reply as JSON.\n"
           "  --host PATH      the host to start (default: the built lumensnap-host)\n"
           "  --origin ORIGIN  the caller origin passed to the host (default: the build's)\n"
           "  --chunk BYTES    PNG bytes per chunk message, 1 to 98304 (default 98304)\n"
           "  --hello          only ask the host for its hello reply and print it\n";
}

}  // namespace lumensnap::tools
