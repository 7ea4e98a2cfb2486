#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace lumensnap::host {

// The control socket between the host and its clipboard holder: the request
// goes one way as one length-prefixed message, short lines ("owned",
// "failed …") come back, and a "q" asks the holder to end.

// The holder's end of the control socket, after every other descriptor is gone.
inline constexpr int holderControl = 3;
// How long a holder waits for its request before it gives up and ends.
inline constexpr std::chrono::seconds holderRequestWait{10};

// Best effort, never blocks for long: the other end may be gone.
void sendControlText(int fd, std::string_view text) noexcept;
// The length as a decimal line, then the bytes; false when the deadline
// passed or the other end went away first.
bool sendControlMessage(int fd, std::string_view message,
                        std::chrono::steady_clock::time_point deadline);
// One message sent by sendControlMessage, or nothing at the deadline, at end
// of file or when it is longer than maxBytes.
std::optional<std::string> readControlMessage(int fd, std::size_t maxBytes,
                                              std::chrono::steady_clock::time_point deadline);
// Reads what is waiting on the holder's end of the control socket: true when
// the host asks the holder to end ("q"). When the host has gone (end of file,
// a broken socket) control is closed and set to -1: the clipboard stays.
bool hostAsksToEnd(int& control) noexcept;

// One line without its newline, or nothing at the deadline or end of file.
// buffer keeps what was read beyond the line.
std::optional<std::string> readControlLine(int fd, std::string& buffer,
                                           std::chrono::steady_clock::time_point deadline);

}  // namespace lumensnap::host
