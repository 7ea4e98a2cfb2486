#include "host/clipboard/holder_control.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <system_error>

namespace lumensnap::host {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the descriptor to be ready for events; false when the deadline passed.
bool await(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd target{fd, events, 0};
        const int ready = ::poll(&target, 1, static_cast<int>(left.count()));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "poll");
    }
}

// Reads more bytes into buffer; false at the deadline or end of file.
bool readMore(int fd, std::string& buffer, Clock::time_point deadline) {
    for (;;) {
        if (!await(fd, POLLIN, deadline)) return false;
        char chunk[65536];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got > 0) {
            buffer.append(chunk, static_cast<std::size_t>(got));
            return true;
        }
        if (got == 0) return false;
        if (errno != EINTR && errno != EAGAIN) return false;
    }
}

}  // namespace

void sendControlText(int fd, std::string_view text) noexcept {
    [[maybe_unused]] auto sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

bool sendControlMessage(int fd, std::string_view message, Clock::time_point deadline) {
    const std::string whole = std::to_string(message.size()) + "\n" + std::string(message);
    std::size_t done = 0;
    while (done < whole.size()) {
        if (!await(fd, POLLOUT, deadline)) return false;
        const ssize_t put =
            ::send(fd, whole.data() + done, whole.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put > 0)
            done += static_cast<std::size_t>(put);
        else if (put < 0 && errno != EINTR && errno != EAGAIN)
            return false;
    }
    return true;
}

std::optional<std::string> readControlMessage(int fd, std::size_t maxBytes,
                                              Clock::time_point deadline) {
    std::string buffer;
    std::size_t end;
    while ((end = buffer.find('\n')) == std::string::npos) {
        if (buffer.size() > 20 || !readMore(fd, buffer, deadline)) return std::nullopt;
    }
    std::size_t length = 0;
    const auto [stop, error] = std::from_chars(buffer.data(), buffer.data() + end, length);
    if (error != std::errc() || stop != buffer.data() + end || length > maxBytes)
        return std::nullopt;
    buffer.erase(0, end + 1);
    while (buffer.size() < length)
        if (!readMore(fd, buffer, deadline)) return std::nullopt;
    if (buffer.size() != length) return std::nullopt;
    return buffer;
}

std::optional<std::string> readControlLine(int fd, std::string& buffer,
                                           Clock::time_point deadline) {
    for (;;) {
        if (const auto end = buffer.find('\n'); end != std::string::npos) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            return line;
        }
        if (!readMore(fd, buffer, deadline)) return std::nullopt;
    }
}

bool hostAsksToEnd(int& control) noexcept {
    char command[16];
    const ssize_t got = ::read(control, command, sizeof command);
    if (got > 0 && std::string_view(command, got).find('q') != std::string_view::npos) return true;
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
        ::close(control);
        control = -1;
    }
    return false;
}

}  // namespace lumensnap::host
