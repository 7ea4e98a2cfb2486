#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace lumensnap::window {

// Texts put together at compile time from pieces, so that a text with a platform word in it
// stays one constant NUL-terminated string like every other window text.
template <const std::string_view&... pieces>
struct JoinedText {
    static constexpr std::array<char, (pieces.size() + ... + 1)> characters = [] {
        std::array<char, (pieces.size() + ... + 1)> out{};
        std::size_t at = 0;
        for (const std::string_view piece : {pieces...}) {
            for (const char c : piece) out[at++] = c;
        }
        return out;
    }();
};

template <const std::string_view&... pieces>
inline constexpr const char* joinedText = JoinedText<pieces...>::characters.data();

}  // namespace lumensnap::window
