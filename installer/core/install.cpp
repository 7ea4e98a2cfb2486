#include <array>

#include "installer/core/digest.h"
#include "installer/core/file_status.h"
#include "installer/core/home_folder.h"
#include "installer/core/installer_core.h"

namespace lumensnap::installer {

void InstallerCore::requireDistributionReadyForActualHome() const {
    // Only the running user's real home is gated; a core built for any other folder is free.
    if (actualHome() != home) return;
    if (!config.production || config.distributionReady != true)
        abort(
            "Unsigned or QA candidate: installation and removal are disabled. Use an official "
            "Developer ID signed, notarized release.");
}

void InstallerCore::install() const {
    requireDistributionReadyForActualHome();
    // Nothing installed, a verified installation, or files without a receipt that are
    // byte for byte what this release writes (an install stopped before its receipt, which
    // would otherwise be refused forever): all three may go on.
    if (!interruptedInstall()) owned();
    makeDirectory(installRoot());
    makeDirectory(manifest().parent_path());
    removeStaleTemporaries();

    const std::string manifestBytes = manifestData();
    const std::string receiptBytes = encodeReceipt(OwnedReceipt{
        .format = 1,
        .hostSHA256 = config.hostSHA256,
        .manifestSHA256 = digest(manifestBytes),
        .extensionID = config.extensionID,
        .version = config.version,
    });

    struct PlanEntry {
        std::filesystem::path location;
        std::string_view content;
        mode_t mode;
    };
    // The receipt comes last: it is written only after the two files it vouches for.
    const std::array<PlanEntry, 3> plan{{
        {binary(), payload, 0700},
        {manifest(), manifestBytes, 0600},
        {receipt(), receiptBytes, 0600},
    }};
    std::array<std::optional<std::string>, 3> backups;
    for (std::size_t i = 0; i < plan.size(); ++i) backups[i] = read(plan[i].location);

    try {
        for (const auto& entry : plan) write(entry.content, entry.location, entry.mode);
        if (installCheckpoint) installCheckpoint(InstallStep::written);
        owned();  // re-reads the three files against the receipt just written
    } catch (...) {
        // Every entry is visited, whichever step failed; errors here are dropped and only
        // decide whether the first failure can be reported as it is. An entry that already
        // holds its backup was never changed: rewriting it could only fail for nothing.
        bool complete = true;
        for (std::size_t i = 0; i < plan.size(); ++i) {
            try {
                validate(plan[i].location, false);
                if (backups[i]) {
                    if (!alreadyHolds(plan[i].location, *backups[i], plan[i].mode))
                        write(*backups[i], plan[i].location, plan[i].mode);
                } else if (statusOf(plan[i].location)) {
                    removeFile(plan[i].location);
                }
            } catch (...) {
                complete = false;
            }
        }
        if (complete) throw;
        abort(
            "Update failed and rollback was incomplete. Close Chrome and contact support. "
            "Existing paths are shown in this app.");
    }
}

}  // namespace lumensnap::installer
