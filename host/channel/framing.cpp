#include "host/channel/framing.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "host/common/bridge_error.h"

namespace lumensnap::host {

namespace {

constexpr const char* timedOut = "Native transfer timed out.";

// Waits until fd is ready for events; throws when timeout passes first.
void waitFor(int fd, short events, std::chrono::milliseconds timeout) {
    pollfd target{fd, events, 0};
    int ready;
    do {
        ready = ::poll(&target, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) fail(timedOut);
}

std::uint32_t littleEndian(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
           std::uint32_t(b[3]) << 24;
}

// The read loop on a non-blocking descriptor: bytes already there are taken
// at once, and poll runs only when the peer has not sent the next ones yet.
bool readReady(int fd, char* dest, std::size_t count, bool allowEOF,
               std::chrono::milliseconds timeout) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(fd, dest + done, count - done);
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                waitFor(fd, POLLIN, timeout);
                continue;
            }
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "read");
        }
        if (got == 0) {
            if (allowEOF && done == 0) return false;
            fail("Incomplete native message.");
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// The write loop on a non-blocking descriptor, bounded like the reads.
void writeReady(int fd, std::string_view bytes, std::chrono::milliseconds timeout) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                waitFor(fd, POLLOUT, timeout);
                continue;
            }
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "write");
        }
        done += static_cast<std::size_t>(put);
    }
}

std::string framed(std::string_view body) {
    std::string frame;
    frame.reserve(4 + body.size());
    const auto length = static_cast<std::uint32_t>(body.size());
    for (int shift = 0; shift < 32; shift += 8) frame.push_back(char((length >> shift) & 0xff));
    frame.append(body);
    return frame;
}

}  // namespace

void makeNonBlocking(int fd) {
    if (fd < 0) return;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) throw std::system_error(errno, std::generic_category(), "fcntl");
    if (!(flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        throw std::system_error(errno, std::generic_category(), "fcntl");
}

bool readExact(int fd, char* dest, std::size_t count, bool allowEOF,
               std::chrono::milliseconds timeout) {
    makeNonBlocking(fd);
    return readReady(fd, dest, count, allowEOF, timeout);
}

void writeFrame(int fd, std::string_view body, std::chrono::milliseconds timeout) {
    makeNonBlocking(fd);
    writeReady(fd, framed(body), timeout);
}

std::optional<std::string> readFrame(int fd, std::size_t maxLength,
                                     std::chrono::milliseconds timeout) {
    char prefix[4];
    if (!readExact(fd, prefix, 4, true, timeout)) return std::nullopt;
    const std::uint32_t length = littleEndian(prefix);
    if (length == 0 || length > maxLength)
        fail("Native message exceeds the bounded protocol limit.");
    std::string body(length, '\0');
    readReady(fd, body.data(), length, false, timeout);
    return body;
}

// The body buffer is left uninitialised: every byte the parser looks at is
// read into it first, and untouched pages cost nothing.
Channel::Channel(int input, int output, std::chrono::milliseconds timeout)
    : input(input),
      output(output),
      timeout(timeout),
      body(new char[maxMessage + simdjson::SIMDJSON_PADDING]) {
    makeNonBlocking(input);
    makeNonBlocking(output);
    // Room for a whole message in the input pipe: the browser then writes a
    // chunk in one go instead of waiting for the host to take out each 64 KiB.
    // Best effort and never smaller: a file, a socket or a user over the pipe
    // quota keeps what it has.
    constexpr int wholeMessage = static_cast<int>(maxMessage + 4);
    const int room = ::fcntl(input, F_GETPIPE_SZ);
    if (room >= 0 && room < wholeMessage) ::fcntl(input, F_SETPIPE_SZ, wholeMessage);
}

std::optional<Message> Channel::readMessage() {
    char prefix[4];
    if (!readReady(input, prefix, 4, true, timeout)) return std::nullopt;
    const std::uint32_t length = littleEndian(prefix);
    if (length == 0 || length > maxMessage)
        fail("Native message exceeds the bounded protocol limit.");
    readReady(input, body.get(), length, false, timeout);

    simdjson::dom::element document;
    if (const auto error = parseMessage(parser, body.get(), length).get(document))
        throw simdjson::simdjson_error(error);
    switch (document.type()) {
        case simdjson::dom::element_type::OBJECT:
            return document.get_object().value_unsafe();
        case simdjson::dom::element_type::ARRAY:
            fail("Expected a JSON object.");
        default:
            // A bare scalar is not a message document at all.
            throw simdjson::simdjson_error(simdjson::INCORRECT_TYPE);
    }
}

void Channel::send(const Reply& reply) {
    const std::string json = reply.dump();
    if (json.size() > static_cast<std::size_t>(maxResponse)) fail("Response too large.");
    if (outputStalled) fail(timedOut);
    try {
        writeReady(output, framed(json), timeout);
    } catch (const BridgeError&) {
        outputStalled = true;
        throw;
    }
}

}  // namespace lumensnap::host
