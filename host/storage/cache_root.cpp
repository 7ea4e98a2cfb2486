#include "host/storage/cache_root.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <vector>

#include "host/common/bridge_error.h"
#include "host/storage/file_status.h"
#include "layout/platform_layout.h"

namespace lumensnap::host {

namespace {

constexpr const char* unsafeAncestor = "Unsafe cache ancestor.";
constexpr const char* unsafePrivate =
    "Private directory has unsafe ownership, permissions or type.";

// "/a//b/./c/" -> "/a/b/c"; nothing for a relative path or one with "..".
std::optional<std::filesystem::path> normalHome(const char* text) {
    if (text == nullptr || text[0] != '/') return std::nullopt;
    std::filesystem::path normal = "/";
    for (const auto& part : std::filesystem::path(text).relative_path()) {
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        normal /= part;
    }
    return normal;
}

std::vector<std::string> partsOf(const std::string& relative) {
    std::vector<std::string> parts;
    for (const auto& part : std::filesystem::path(relative))
        if (!part.empty() && part != ".") parts.push_back(part.string());
    return parts;
}

// Ancestors may be readable by others, never writable by them.
bool isSafeAncestor(const struct stat& status) {
    return S_ISDIR(status.st_mode) && status.st_uid == ::getuid() && (status.st_mode & 022) == 0;
}

// Private folders carry no permission bit for anyone else.
bool isPrivateFolder(const struct stat& status) {
    return S_ISDIR(status.st_mode) && status.st_uid == ::getuid() && (status.st_mode & 077) == 0;
}

// A folder that could not be opened: when what the name holds breaks the rule (missing, a
// link, no folder, someone else's), that is the refusal; when it would pass, the system
// failed (out of descriptors or memory) and its error is passed on as it is.
[[noreturn]] void refuseUnopened(int error, const std::optional<struct stat>& status,
                                 bool (*safe)(const struct stat&), const char* refusal,
                                 const std::string& name) {
    if (!status || !safe(*status)) fail(refusal);
    throw std::system_error(error, std::generic_category(), "open " + name);
}

FileDescriptor openAncestor(int parent, const std::string& name, bool createWhenMissing) {
    FileDescriptor folder = openFolderAt(parent, name);
    if (!folder.valid() && errno == ENOENT && createWhenMissing) {
        if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)
            throw std::system_error(errno, std::generic_category(), "mkdir " + name);
        folder = openFolderAt(parent, name);
    }
    if (!folder.valid()) {
        const int error = errno;
        refuseUnopened(error, statusAt(parent, name), isSafeAncestor, unsafeAncestor, name);
    }
    const auto status = statusOf(folder.get());
    if (!status || !isSafeAncestor(*status)) fail(unsafeAncestor);
    return folder;
}

}  // namespace

std::filesystem::path homeFolder() {
    if (auto home = normalHome(std::getenv("HOME"))) return *home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry)
        if (auto home = normalHome(entry->pw_dir)) return *home;
    throw std::system_error(ENOENT, std::generic_category(), "home folder");
}

CacheRoot openCacheRoot(const std::filesystem::path& home) {
    // The path above the home is the system's; the home itself is not followed.
    FileDescriptor folder = openFolderAt(AT_FDCWD, home.string());
    if (!folder.valid()) {
        const int error = errno;
        refuseUnopened(error, statusAt(AT_FDCWD, home.string()), isSafeAncestor, unsafeAncestor,
                       home.string());
    }
    if (const auto status = statusOf(folder.get()); !status || !isSafeAncestor(*status))
        fail(unsafeAncestor);
    const auto base = layout::baseFolderInHome(layout::cacheBase, home.string());
    const auto parts = partsOf(base);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        folder = openAncestor(folder.get(), parts[i], last && layout::cacheBase.createWhenMissing);
    }
    std::filesystem::path path = home / base;
    for (const auto& part : partsOf(std::string(layout::cacheRootInBase))) {
        folder = openPrivateDirectory(folder.get(), part);
        path /= part;
    }
    return CacheRoot(std::move(path), std::move(folder));
}

bool CacheRoot::namesHeldFolder(const std::string& name, int held) const {
    struct stat named {};
    const auto status = statusOf(held);
    return status && ::stat((where / name).c_str(), &named) == 0 &&
           identityOf(named) == identityOf(*status);
}

FileDescriptor openPrivateDirectory(int parent, const std::string& name) {
    FileDescriptor folder = openFolderAt(parent, name);
    int error = errno;
    // Nothing to be seen under the name, for whatever reason: it is made here, and a
    // creation that fails (an unsearchable parent) is the system's error.
    if (!folder.valid() && !statusAt(parent, name)) {
        // mkdir honours the umask, which can only take bits away from 0700.
        if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)
            throw std::system_error(errno, std::generic_category(), "mkdir " + name);
        folder = openFolderAt(parent, name);
        error = errno;
    }
    if (!folder.valid())
        refuseUnopened(error, statusAt(parent, name), isPrivateFolder, unsafePrivate, name);
    const auto status = statusOf(folder.get());
    if (!status || !isPrivateFolder(*status)) fail(unsafePrivate);
    return folder;
}

}  // namespace lumensnap::host
