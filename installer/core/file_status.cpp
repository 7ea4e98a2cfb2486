/*
 * Wraps lstat and unlink so that failures arrive as exceptions carrying errno and the path.
 */
#include "installer/core/file_status.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace lumensnap::installer {

std::optional<struct stat> statusOf(const std::filesystem::path& location) {
    struct stat status {};
    if (::lstat(location.c_str(), &status) == 0) return status;
    // ENOENT also covers a missing parent, so a path below an absent folder counts as absent.
    if (errno == ENOENT) return std::nullopt;
    throw std::system_error(errno, std::generic_category(), "lstat " + location.string());
}

void removeFile(const std::filesystem::path& location) {
    // A missing item throws here too, unlike in the lookup.
    if (::unlink(location.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "unlink " + location.string());
}

}  // namespace lumensnap::installer
