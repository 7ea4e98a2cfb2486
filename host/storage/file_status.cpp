#include "host/storage/file_status.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

namespace lumensnap::host {

std::optional<struct stat> statusOf(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
    return status;
}

std::vector<std::string> listDirectory(const std::filesystem::path& path) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    if (!dir) throw std::system_error(errno, std::generic_category(), "opendir " + path.string());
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
