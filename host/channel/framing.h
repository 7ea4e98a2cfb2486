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

// Puts fd in non-blocking mode, so that a read or write that would wait
// returns at once and the wait can be bounded by poll.
void makeNonBlocking(int fd);

// Reads exactly count bytes from fd into dest, waiting at most timeout each
// time no byte is ready (fd is made non-blocking first). Returns false only
// when allowEOF is set and the input ended before the first byte; throws on a
// time-out, an end of input inside the bytes, or a read error.
bool readExact(int fd, char* dest, std::size_t count, bool allowEOF = false,
               std::chrono::milliseconds timeout = inputTimeout);

// Writes one frame (4-byte little-endian length, then the body), waiting at
// most timeout each time the peer takes nothing (fd is made non-blocking
// first); throws "Native transfer timed out." when it is over.
void writeFrame(int fd, std::string_view body, std::chrono::milliseconds timeout = inputTimeout);

// Reads one frame whose body may be 1 to maxLength bytes; nothing when the
// input ended cleanly before the frame.
std::optional<std::string> readFrame(int fd, std::size_t maxLength,
                                     std::chrono::milliseconds timeout = inputTimeout);

// The host's side of native messaging: framed JSON objects in, framed replies out.
class Channel {
  public:
    // Makes both descriptors non-blocking; timeout bounds every wait for the
    // peer, to write as much as to read.
    explicit Channel(int input = 0, int output = 1,
                     std::chrono::milliseconds timeout = inputTimeout);

    // The next message, valid until the following call; nothing when the peer
    // closed the input between two messages.
    std::optional<Message> readMessage();
    // Writes a reply as compact JSON with sorted keys, in one frame. After a
    // write that timed out, every later send fails at once: the peer stopped
    // reading, and a frame may have been cut.
    void send(const Reply& reply);

  private:
    int input;
    int output;
    std::chrono::milliseconds timeout;
    bool outputStalled = false;
    // One body buffer with the parser's padding, reused for every message.
    std::unique_ptr<char[]> body;
    simdjson::dom::parser parser;
};

}  // namespace lumensnap::host
