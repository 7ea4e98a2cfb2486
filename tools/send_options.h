#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace lumensnap::tools {

// The host takes at most 131,072 base64 characters per chunk, which carry 98,304 bytes.
inline constexpr std::size_t largestChunk = 98'304;

struct SendOptions {
    std::filesystem::path host;  // the executable to start
    std::string origin;          // its first argument, as the browser passes it
    std::size_t chunkBytes = largestChunk;
    bool helloOnly = false;
    bool help = false;
    std::vector<std::filesystem::path> files;
};

// Reads the arguments after the program name; defaults come from the caller.
// Throws UsageError for an unknown option, a missing or bad value, or no files.
SendOptions parseSendOptions(std::span<const std::string> arguments, SendOptions defaults);

// The usage text printed by --help and after a usage error.
std::string usageText();

}  // namespace lumensnap::tools
