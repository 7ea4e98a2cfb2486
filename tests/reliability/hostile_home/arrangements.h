#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace lumensnap::reliability {

// The hostile arrangements a campaign plants where the programs expect their own folders and
// files: each one is something another account, or a planted link, could have left there.
enum class Arrangement {
    linkToVictim,       // a symbolic link to a file or folder outside the allowed folders
    linkToPrivateCopy,  // a symbolic link to a correct private copy of what belongs there
    hardLinkToVictim,   // a second name of a victim file (files only)
    otherOwner,         // the right kind of item, owned by uid 65534
    groupWritable,      // the right kind of item with the group-write bit
    otherWritable,      // the right kind of item with the other-write bit
    fifo,
    socket,
    folderForFile,  // a folder where a file belongs (files only)
    fileForFolder,  // a file where a folder belongs (folders only)
};

enum class Shape { folder, file };

inline constexpr uid_t otherUser = 65534;

const std::vector<Arrangement>& allArrangements();
std::string nameOf(Arrangement arrangement);
bool appliesTo(Arrangement arrangement, Shape shape);

// The sandbox of one trial: "outside" holds the victims (a file, and a folder holding a PNG
// and a text file) and the private copies; everything else of the trial lives beside it.
struct Victims {
    std::filesystem::path outside, file, folder;
};
Victims makeVictims(const std::filesystem::path& sandbox);

// Replaces whatever is at location with the arrangement. An item already there is moved into
// the private copy (for linkToPrivateCopy) or has its owner or mode changed; a missing one is
// first made as a private folder (0700) or file (0600) holding fileBytes.
void plant(Arrangement arrangement, Shape shape, const std::filesystem::path& location,
           const Victims& victims, const std::string& fileBytes);

}  // namespace lumensnap::reliability
