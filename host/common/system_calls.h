#pragma once

#include <cerrno>
#include <span>
#include <utility>

namespace lumensnap::host {

// Owns one open descriptor and closes it once; -1 holds nothing.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) noexcept : fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const noexcept { return fd; }
    bool valid() const noexcept { return fd >= 0; }
    int release() noexcept { return std::exchange(fd, -1); }
    // Closes what is held (its close error is of no use here) and holds `next`.
    void reset(int next = -1) noexcept;

  private:
    int fd = -1;
};

// Repeats a system call for as long as a signal interrupts it.
template <typename Call>
auto retryOnInterrupt(Call call) {
    for (;;) {
        const auto result = call();
        if (!(result == -1 && errno == EINTR)) return result;
    }
}

// Writes every byte, resuming after short writes and interruptions; false
// (with errno set) on the first failure.
bool writeAll(int fd, std::span<const unsigned char> bytes);
bool writeAll(int fd, std::span<const char> bytes);

}  // namespace lumensnap::host
