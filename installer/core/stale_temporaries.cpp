// Temporary files that a write left behind when its process died before the rename (a file
// size limit's SIGXFSZ, a kill): only names of the installer's own making, beside the
// destinations, are removed.
#include <system_error>
#include <vector>

#include "installer/core/file_status.h"
#include "installer/core/installer_core.h"
#include "installer/core/temporary_name.h"

namespace lumensnap::installer {

void InstallerCore::removeStaleTemporaries() const {
    std::vector<std::filesystem::path> destinations{binary(), receipt()};
    for (const auto& candidate : browserManifests()) destinations.push_back(candidate.location);
    for (const auto& destination : destinations) {
        const auto folder = destination.parent_path();
        try {
            validate(folder, true);
        } catch (const InstallFailure&) {
            continue;  // the write into this folder will refuse it with its own message
        }
        std::error_code error;
        std::vector<std::filesystem::path> stale;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            if (isTemporaryOf(entry.path().filename().native(), destination.filename().native()))
                stale.push_back(entry.path());
        }
        // Best effort: what cannot be proven a plain file of this user stays, and a leftover
        // never stops an install or a removal.
        for (const auto& path : stale) {
            try {
                validate(path, false);
                removeFile(path);
            } catch (...) {
            }
        }
    }
}

}  // namespace lumensnap::installer
