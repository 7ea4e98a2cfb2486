#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumensnap::host {

// Which clipboard a holder serves.
enum class ClipboardKind { x11, wayland };

// What the host tells the holder program it starts: everything the holder
// needs, so that it carries nothing else of the host's over.
struct HolderRequest {
    ClipboardKind kind = ClipboardKind::x11;
    std::vector<std::filesystem::path> files;
    std::chrono::milliseconds setupTimeout{5'000};  // until the clipboard is ours
    std::chrono::milliseconds sendTimeout{2'000};   // a reader to take the next part of a target
    std::chrono::seconds lifetime{86'400};          // on a clock that counts suspend
    std::int64_t wallDeadline = 0;                  // seconds since 1970: serve no longer

    bool operator==(const HolderRequest&) const = default;
};

// Fields separated by NUL bytes, which no path contains.
std::string encodeHolderRequest(const HolderRequest& request);
// Throws std::invalid_argument when the text is not an encoded request.
HolderRequest decodeHolderRequest(std::string_view text);

}  // namespace lumensnap::host
