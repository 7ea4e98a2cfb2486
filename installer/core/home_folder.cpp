#include "installer/core/home_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace lumensnap::installer {

std::filesystem::path standardised(const std::filesystem::path& location) {
    auto normal = location.lexically_normal();
    // lexically_normal keeps a trailing separator ("/home/ann/"), which would make two names
    // of one folder compare unequal.
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

std::filesystem::path actualHome() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return standardised(home);
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return standardised(entry->pw_dir);
    throw std::system_error(ENOENT, std::generic_category(), "home folder of the current user");
}

}  // namespace lumensnap::installer
