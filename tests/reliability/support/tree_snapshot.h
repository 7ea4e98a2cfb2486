#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace lumensnap::reliability {

// What a campaign compares of one item: its type, permission bits, owner, and the SHA-256
// of a file's bytes or a link's target. Times and link counts are left out: removing a
// second name of a file changes neither the file nor its contents.
struct ItemState {
    char kind = '?';  // f file, d folder, l link, p FIFO, s socket, ? other
    unsigned mode = 0;
    uid_t owner = 0;
    std::string content;
    bool operator==(const ItemState&) const = default;
};

// Every item below top (top itself as ""), by path relative to top; nothing is followed.
using TreeSnapshot = std::map<std::string, ItemState>;
TreeSnapshot snapshot(const std::filesystem::path& top);

struct TreeChanges {
    std::vector<std::string> created, removed, changed;
    bool empty() const { return created.empty() && removed.empty() && changed.empty(); }
};
TreeChanges compare(const TreeSnapshot& before, const TreeSnapshot& after);

// "created a, removed b, changed c" for a report.
std::string describe(const TreeChanges& changes);

}  // namespace lumensnap::reliability
