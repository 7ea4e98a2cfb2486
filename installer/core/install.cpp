#include <algorithm>
#include <optional>
#include <vector>

#include "installer/core/digest.h"
#include "installer/core/file_status.h"
#include "installer/core/home_folder.h"
#include "installer/core/installer_core.h"
#include "layout/platform_layout.h"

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
    // exactly what this release writes (an install stopped before its receipt, which would
    // otherwise be refused forever): all three may go on.
    const auto previous = interruptedInstall() ? std::optional<OwnedReceipt>{} : owned();

    // Every browser registered now, and every manifest of the installation being updated, so
    // that none is left behind unlisted by the new receipt.
    std::vector<std::filesystem::path> manifests;
    for (const auto& chosen : manifestsToRegister()) manifests.push_back(chosen.location);
    if (previous) {
        for (const auto& location : manifestsOf(*previous)) {
            if (std::find(manifests.begin(), manifests.end(), location) == manifests.end())
                manifests.push_back(location);
        }
    }

    // The folders made now join those the installation made before, so that Uninstall can
    // remove them again once they are empty.
    std::vector<std::filesystem::path> folders;
    if (previous) folders = foldersOf(*previous);
    makeDirectory(installRoot(), &folders);
    for (const auto& location : manifests) makeDirectory(location.parent_path(), &folders);
    removeStaleTemporaries();

    const std::string manifestBytes = manifestData();
    const std::string firefoxManifestBytes = manifestData(layout::ManifestForm::firefox);
    const auto bytesFor = [&](const std::filesystem::path& location) -> std::string_view {
        return manifestFormAt(location) == layout::ManifestForm::firefox ? firefoxManifestBytes
                                                                         : manifestBytes;
    };
    OwnedReceipt written{
        .format = 1,
        .hostSHA256 = config.hostSHA256,
        .manifestSHA256 = digest(manifestBytes),
        .extensionID = config.extensionID,
        .version = config.version,
        .manifests = std::nullopt,
        .folders = std::nullopt,
        .firefoxManifestSHA256 = std::nullopt,
    };
    for (const auto& location : manifests) {
        if (manifestFormAt(location) == layout::ManifestForm::firefox)
            written.firefoxManifestSHA256 = digest(firefoxManifestBytes);
    }
    if (layout::receiptListsManifests) {
        written.manifests.emplace();
        for (const auto& location : manifests)
            written.manifests->push_back(location.lexically_relative(home).string());
    }
    if (layout::receiptListsFolders) {
        written.folders.emplace();
        for (const auto& folder : folders)
            written.folders->push_back(folder.lexically_relative(home).string());
    }
    const std::string receiptBytes = encodeReceipt(written);

    struct PlanEntry {
        std::filesystem::path location;
        std::string_view content;
        mode_t mode;
    };
    // The receipt comes last: it is written only after the files it vouches for.
    std::vector<PlanEntry> plan{{binary(), payload, 0700}};
    for (const auto& location : manifests) plan.push_back({location, bytesFor(location), 0600});
    plan.push_back({receipt(), receiptBytes, 0600});

    std::vector<std::optional<std::string>> backups;
    for (const auto& entry : plan) backups.push_back(read(entry.location));

    try {
        for (const auto& entry : plan) write(entry.content, entry.location, entry.mode);
        if (installCheckpoint) installCheckpoint(InstallStep::written);
        owned();  // re-reads every file against the receipt just written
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
        abort("Update failed and rollback was incomplete. Close " +
              std::string(layout::browserEnglish) +
              " and contact support. Existing paths are shown in this app.");
    }
}

}  // namespace lumensnap::installer
