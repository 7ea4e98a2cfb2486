// The four guarded file primitives: nothing is followed through a symbolic link, every
// existing item on the way belongs to the real user, and no directory on the way is writable
// by group or others.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "installer/core/file_status.h"
#include "installer/core/home_folder.h"
#include "installer/core/installer_core.h"
#include "installer/core/temporary_name.h"

namespace lumensnap::installer {

namespace {

[[noreturn]] void systemFailure(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Closes a descriptor and, unless released, removes the temporary file it was made for.
class TemporaryFile {
  public:
    TemporaryFile(int descriptor, std::filesystem::path location)
        : fd(descriptor), path(std::move(location)) {}
    ~TemporaryFile() {
        if (fd >= 0) ::close(fd);
        if (!path.empty()) ::unlink(path.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void close() {
        const int closing = fd;
        fd = -1;
        if (::close(closing) != 0) systemFailure("close " + path.string());
    }
    void release() { path.clear(); }

    int fd;
    std::filesystem::path path;
};

class Descriptor {
  public:
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    const int fd;
};

void writeAll(int fd, std::string_view bytes, const std::filesystem::path& location) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            systemFailure("write " + location.string());
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Creates exactly one directory with mode 0700.
void createPrivateDirectory(const std::filesystem::path& location) {
    if (::mkdir(location.c_str(), 0700) != 0) systemFailure("mkdir " + location.string());
    // mkdir honours the file-creation mask, which may have taken owner bits away; fchmod does
    // not, and the descriptor pins the folder just made.
    const Descriptor folder(
        ::open(location.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.fd < 0) systemFailure("open " + location.string());
    if (::fchmod(folder.fd, 0700) != 0) systemFailure("chmod " + location.string());
}

}  // namespace

void InstallerCore::validate(const std::filesystem::path& location,
                             std::optional<bool> directory) const {
    const auto target = standardised(location);
    const std::string& homePath = home.native();
    const std::string inside = homePath.ends_with('/') ? homePath : homePath + '/';
    if (target.native() != homePath && !target.native().starts_with(inside))
        abort("Refused a path outside the current user's home.");

    // The home folder itself, then one step per component below it; the last step is the
    // target.
    std::vector<std::filesystem::path> walk{home};
    if (target.native() != homePath) {
        for (const auto& component : target.lexically_relative(home))
            walk.push_back(walk.back() / component);
    }
    for (std::size_t i = 0; i < walk.size(); ++i) {
        const bool isTarget = i + 1 == walk.size();
        struct stat status {};
        if (::lstat(walk[i].c_str(), &status) != 0) {
            if (errno == ENOENT) continue;  // not there yet: nothing to refuse
            abort("Cannot inspect destination.");
        }
        if (status.st_uid != ::getuid() || S_ISLNK(status.st_mode))
            abort("Unsafe ownership or symbolic link. Nothing was replaced.");
        if (!isTarget || directory == true) {
            // Read and search bits for others are fine on the way; write bits are not.
            if (!S_ISDIR(status.st_mode) || (status.st_mode & 022) != 0)
                abort("Destination ancestor is not a directory.");
        } else if (directory == false) {
            if (!S_ISREG(status.st_mode) || status.st_nlink != 1)
                abort("Destination is not an owned regular file.");
        }
    }
}

void InstallerCore::makeDirectory(const std::filesystem::path& location,
                                  std::vector<std::filesystem::path>* created) const {
    validate(location, true);
    const auto folder = standardised(location);
    if (const auto status = statusOf(folder)) {
        // A plain string prefix: the store folder itself and everything below it.
        const auto store = storeFolder();
        if (folder.native().starts_with(store.native()) && (status->st_mode & 077) != 0)
            abort(
                "Lumensnap Vedar folder must be private (0700). Preserve it and contact "
                "support.");
        return;  // an existing folder is accepted as it is, its mode never altered
    }
    if (folder == home) abort("Home directory does not exist.");
    makeDirectory(folder.parent_path(), created);
    validate(folder, true);
    createPrivateDirectory(folder);
    if (created) created->push_back(folder);
}

std::optional<std::string> InstallerCore::read(const std::filesystem::path& location) const {
    validate(location, false);
    // Only the standardised path was validated: the system would resolve a ".." after a link.
    const auto file = standardised(location);
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) {
        if (errno == ENOENT) return std::nullopt;
        abort("Installation file exceeds the bounded size limit.");
    }
    if (status.st_size < 0 || static_cast<std::size_t>(status.st_size) > readBound)
        abort("Installation file exceeds the bounded size limit.");

    const Descriptor input(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (input.fd < 0) systemFailure("open " + file.string());
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(input.fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            systemFailure("read " + file.string());
        }
        if (got == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(got));
        // The file may have grown since lstat; the bound holds for what is read.
        if (bytes.size() > readBound) abort("Installation file exceeds the bounded size limit.");
    }
}

void InstallerCore::write(std::string_view bytes, const std::filesystem::path& location,
                          mode_t mode) const {
    validate(location, false);
    const auto target = standardised(location);
    // A hidden temporary file beside the destination, created exclusively (never through a
    // link) with mode 0600, so the rename below stays within one folder.
    std::string pattern = temporaryPattern(target);
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) systemFailure("create a temporary file beside " + target.string());
    TemporaryFile temporary(fd, pattern);

    writeAll(temporary.fd, bytes, target);
    // The exact mode is set on the temporary file, before it takes the destination's name: the
    // destination never shows any other bits, and fchmod is not narrowed by the file-creation
    // mask, so the file ends with exactly `mode`.
    if (::fchmod(temporary.fd, mode) != 0) systemFailure("chmod " + target.string());
    if (::fsync(temporary.fd) != 0) systemFailure("fsync " + target.string());
    temporary.close();
    if (::rename(temporary.path.c_str(), target.c_str()) != 0)
        systemFailure("rename over " + target.string());
    temporary.release();
}

bool InstallerCore::alreadyHolds(const std::filesystem::path& location, std::string_view bytes,
                                 mode_t mode) const {
    validate(location, false);
    // A size or mode that differs settles it without reading: the file may be one that the
    // read bound refuses.
    const auto status = statusOf(standardised(location));
    if (!status || (status->st_mode & 07777) != mode ||
        static_cast<std::size_t>(status->st_size) != bytes.size())
        return false;
    const auto found = read(location);
    return found && *found == bytes;
}

}  // namespace lumensnap::installer
