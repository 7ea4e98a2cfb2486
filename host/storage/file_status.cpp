#include "host/storage/file_status.h"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

namespace lumensnap::host {

std::optional<struct stat> statusAt(int folder, const std::string& name) {
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return status;
}

std::optional<struct stat> statusOf(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return std::nullopt;
    return status;
}

FileDescriptor openFolderAt(int folder, const std::string& name) {
    return FileDescriptor(retryOnInterrupt([&] {
        return ::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }));
}

std::vector<std::string> listDirectory(int folder) {
    // Opened afresh for reading, from its start, so that the caller's descriptor stays its own.
    FileDescriptor copy(retryOnInterrupt(
        [&] { return ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    if (!copy.valid()) throw std::system_error(errno, std::generic_category(), "open folder");
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(copy.get()), ::closedir);
    if (!dir) throw std::system_error(errno, std::generic_category(), "fdopendir");
    copy.release();
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0) throw std::system_error(errno, std::generic_category(), "readdir");
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    return names;
}

}  // namespace lumensnap::host
