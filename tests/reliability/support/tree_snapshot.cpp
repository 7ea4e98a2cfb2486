#include "tests/reliability/support/tree_snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "installer/core/digest.h"

namespace lumensnap::reliability {

namespace {

char kindOf(mode_t mode) {
    if (S_ISREG(mode)) return 'f';
    if (S_ISDIR(mode)) return 'd';
    if (S_ISLNK(mode)) return 'l';
    if (S_ISFIFO(mode)) return 'p';
    if (S_ISSOCK(mode)) return 's';
    return '?';
}

std::string contentOf(const std::filesystem::path& path, const struct stat& status) {
    if (S_ISLNK(status.st_mode)) {
        std::string target(4096, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        target.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
        return target;
    }
    if (!S_ISREG(status.st_mode)) return {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "unreadable";
    std::string bytes;
    char buffer[65536];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return installer::digest(bytes);
}

void walk(const std::filesystem::path& top, const std::string& relative, TreeSnapshot& into) {
    const auto path = relative.empty() ? top : top / relative;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return;
    into[relative] =
        ItemState{kindOf(status.st_mode), static_cast<unsigned>(status.st_mode & 07777),
                  status.st_uid, contentOf(path, status)};
    if (!S_ISDIR(status.st_mode)) return;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
        walk(top, relative.empty() ? entry->d_name : relative + "/" + entry->d_name, into);
    }
}

}  // namespace

TreeSnapshot snapshot(const std::filesystem::path& top) {
    TreeSnapshot items;
    walk(top, "", items);
    return items;
}

TreeChanges compare(const TreeSnapshot& before, const TreeSnapshot& after) {
    TreeChanges changes;
    for (const auto& [path, state] : after) {
        const auto old = before.find(path);
        if (old == before.end())
            changes.created.push_back(path);
        else if (!(old->second == state))
            changes.changed.push_back(path);
    }
    for (const auto& [path, state] : before)
        if (!after.count(path)) changes.removed.push_back(path);
    return changes;
}

std::string describe(const TreeChanges& changes) {
    std::string text;
    auto add = [&](const char* what, const std::vector<std::string>& paths) {
        for (const auto& path : paths)
            text += std::string(text.empty() ? "" : ", ") + what + " " + path;
    };
    add("created", changes.created);
    add("removed", changes.removed);
    add("changed", changes.changed);
    return text.empty() ? "no change" : text;
}

}  // namespace lumensnap::reliability
