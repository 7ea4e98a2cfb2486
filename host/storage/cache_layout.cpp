#include "host/storage/cache_layout.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "host/common/bridge_error.h"
#include "host/storage/file_status.h"

namespace lumensnap::host {

std::filesystem::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    throw std::system_error(ENOENT, std::generic_category(), "home folder");
}

std::filesystem::path cacheRoot() {
    const std::filesystem::path home = homeFolder();
    const std::filesystem::path caches = home / "Library/Caches";
    // Ancestors may be readable by others, never writable by them; they are never created.
    for (const auto& ancestor : {home, home / "Library", caches}) {
        const auto status = statusOf(ancestor);
        if (!status || !S_ISDIR(status->st_mode) || status->st_uid != ::getuid() ||
            (status->st_mode & 022) != 0)
            fail("Unsafe cache ancestor.");
    }
    const auto store = caches / "LumensnapStore";
    ensureDirectory(store);
    const auto root = store / "Clipboard";
    ensureDirectory(root);
    return root;
}

void ensureDirectory(const std::filesystem::path& path) {
    const auto status = statusOf(path);
    if (!status) {
        if (::mkdir(path.c_str(), 0700) != 0)
            throw std::system_error(errno, std::generic_category(), "mkdir " + path.string());
        // mkdir honours the umask, which can only take bits away from 0700.
        return;
    }
    if (!S_ISDIR(status->st_mode) || status->st_uid != ::getuid() || (status->st_mode & 077) != 0)
        fail("Private directory has unsafe ownership, permissions or type.");
}

}  // namespace lumensnap::host
