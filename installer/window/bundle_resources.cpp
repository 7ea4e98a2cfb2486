#include "installer/window/bundle_resources.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace lumensnap::window {
namespace {

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd; }

  private:
    int fd;
};

}  // namespace

std::filesystem::path bundleResourceFolder() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw std::system_error(error, "Cannot locate the Helper's own resources");
    return (executable.parent_path() / ".." / "Resources").lexically_normal();
}

std::string readResource(const std::filesystem::path& folder, const std::string& name) {
    const std::string failure = "Cannot read the Helper's resource \"" + name + "\"";
    const FileDescriptor file(::open((folder / name).c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) throwErrno(failure);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count == 0) return bytes;
        if (count < 0) {
            if (errno == EINTR) continue;
            throwErrno(failure);
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

}  // namespace lumensnap::window
