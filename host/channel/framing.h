#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/channel/message.h"
#include "host/common/limits.h"

namespace lumensnap::host {

// Reads exactly count bytes from fd into dest, waiting at most timeout for
// each piece to become readable. Returns false only when allowEOF is set and
// the input ended before the first byte; throws on a time-out, an end of input
// inside the bytes, or a read error.
bool readExact(int fd, char* dest, std::size_t count, bool allowEOF = false,
               std::chrono::milliseconds timeout = inputTimeout);

// Writes one frame (4-byte little-endian length, then the body) in one call.
void writeFrame(int fd, std::string_view body);

// Reads one frame whose body may be 1 to maxLength bytes; nothing when the
// input ended cleanly before the frame.
std::optional<std::string> readFrame(int fd, std::size_t maxLength,
                                     std::chrono::milliseconds timeout = inputTimeout);

// The host's side of native messaging: framed JSON objects in, framed replies out.
class Channel {
  public:
    explicit Channel(int input = 0, int output = 1,
                     std::chrono::milliseconds timeout = inputTimeout);

    // The next message, valid until the following call; nothing when the peer
    // closed the input between two messages.
    std::optional<Message> readMessage();
    // Writes a reply as compact JSON with sorted keys, in one frame.
    void send(const Reply& reply);

  private:
    int input;
    int output;
    std::chrono::milliseconds timeout;
    // One body buffer with the parser's padding, reused for every message.
    std::unique_ptr<char[]> body;
    simdjson::dom::parser parser;
};

}  // namespace lumensnap::host
