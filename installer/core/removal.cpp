#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "installer/core/file_status.h"
#include "installer/core/installer_core.h"

namespace lumensnap::installer {

void InstallerCore::uninstall() const {
    requireDistributionReadyForActualHome();
    const auto found = owned();
    removeStaleTemporaries();
    if (!found) return;  // nothing installed: nothing more to do
    // Children before their parents.
    auto folders = foldersOf(*found);
    std::stable_sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) {
        return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
    });
    if (removalCheckpoint) removalCheckpoint(RemovalStep::ownershipChecked);

    struct RemovalEntry {
        std::filesystem::path location;
        mode_t mode;  // used when the file is written back
    };
    // The registrations go first and the receipt last: exactly the manifests the verified
    // receipt lists, never another browser's file.
    std::vector<RemovalEntry> list;
    for (const auto& location : manifestsOf(*found)) list.push_back({location, 0600});
    list.push_back({binary(), 0700});
    list.push_back({receipt(), 0600});
    std::vector<std::string> backups;
    for (const auto& entry : list) {
        auto bytes = read(entry.location);
        // Removed by someone else since the ownership check: without its copy the removal
        // could not be undone, so it does not start.
        if (!bytes) abort("Installed files changed during removal. Nothing was removed.");
        backups.push_back(std::move(*bytes));
    }
    if (removalCheckpoint) removalCheckpoint(RemovalStep::backupsTaken);

    try {
        for (const auto& entry : list) {
            validate(entry.location, false);
            removeFile(entry.location);
        }
    } catch (...) {
        // All three are visited, also those not yet removed; errors here are dropped and only
        // decide whether the first failure can be reported as it is. A file that still holds
        // its backup is left alone: rewriting it could only fail for nothing.
        bool complete = true;
        for (std::size_t i = 0; i < list.size(); ++i) {
            try {
                if (!alreadyHolds(list[i].location, backups[i], list[i].mode))
                    write(backups[i], list[i].location, list[i].mode);
            } catch (...) {
                complete = false;
            }
        }
        if (complete) throw;
        abort("Removal failed and recovery was incomplete. Contact support.");
    }

    // The folders the installation made, each only while it is empty: rmdir
    // refuses a folder that holds anything, and a link is no folder to it. What stays (a
    // browser's files in its NativeMessagingHosts, a folder turned foreign) is left alone;
    // the installation itself is already gone.
    for (const auto& folder : folders) {
        try {
            validate(folder, true);
            ::rmdir(folder.c_str());
        } catch (...) {
        }
    }
}

}  // namespace lumensnap::installer
