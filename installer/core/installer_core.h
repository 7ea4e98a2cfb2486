#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/core/install_failure.h"
#include "installer/core/owned_receipt.h"
#include "installer/core/release_config.h"
#include "layout/platform_layout.h"

namespace lumensnap::installer {

// Installed files are read whole; none may be larger than this (a file of exactly this size is
// fine).
inline constexpr std::size_t readBound = 33'554'432;

// The installer's logic for one home folder. It keeps nothing but its construction values:
// every operation inspects the disk afresh and validates each location right before use.
// Refusals are InstallFailure; platform errors are std::system_error; a receipt that does not
// decode is nlohmann::json's own exception.
class InstallerCore {
  public:
    // Throws InstallFailure "Helper package is inconsistent. ..." unless the extension
    // identifier, the version and the payload's digest agree. Does not touch the disk.
    InstallerCore(std::filesystem::path home, ReleaseConfig config, std::string payload);

    const std::filesystem::path home;  // standardised lexically, links not resolved
    const ReleaseConfig config;
    const std::string payload;  // the host executable to install
    const std::string hostName;

    // The private folder that holds installRoot: it and everything below it must be 0700.
    std::filesystem::path storeFolder() const;
    std::filesystem::path installRoot() const;
    std::filesystem::path binary() const;
    std::filesystem::path receipt() const;
    // The first browser's manifest (Chrome's).
    std::filesystem::path manifest() const;

    // One browser's manifest location, and the form its bytes take.
    struct BrowserManifest {
        std::string_view browser;
        std::filesystem::path location;
        layout::ManifestForm form;
    };
    // Every browser the layout knows, whether or not it is installed.
    std::vector<BrowserManifest> browserManifests() const;
    // Those Install registers now: the browsers registered always, and the others whose
    // configuration folder exists.
    std::vector<BrowserManifest> manifestsToRegister() const;
    // The manifests an installation consists of, as its receipt lists them (the one
    // manifest() where the layout's receipt lists none). Throws the differs refusal for a
    // list that is missing, empty, repeats itself or names anything but a manifest file in
    // the home.
    std::vector<std::filesystem::path> manifestsOf(const OwnedReceipt& receipt) const;
    // The browsers a verified installation is registered with, in the layout's order; empty
    // when nothing is installed or the layout's receipt lists no manifests.
    std::vector<std::string_view> registeredBrowsers() const;
    // Sandboxed browsers found in the home, which cannot start the host and get no
    // registration; in the layout's order. Only looks: a folder it cannot inspect counts as
    // absent.
    std::vector<layout::SandboxedBrowser> sandboxedBrowsers() const;

    // The folders an installation created, as its receipt lists them (none where the layout's
    // receipt lists none), in the order they were made. Throws the differs refusal for an entry
    // that is not the home's plain relative path to the install root, a listed manifest's folder or
    // one of their ancestors below the home.
    std::vector<std::filesystem::path> foldersOf(const OwnedReceipt& receipt) const;
    // Whether an installed host is not the one this release carries: its receipt's host
    // digest differs from the release's.
    bool updateReady(const OwnedReceipt& receipt) const;

    // directory: true = must be a directory, false = must be a plain file with one link,
    // nothing = no rule for the target itself. Never changes the disk.
    void validate(const std::filesystem::path& location, std::optional<bool> directory) const;
    // Creates every missing directory down to the location, top-down, each 0700; each one
    // created is added to `created` when given.
    void makeDirectory(const std::filesystem::path& location,
                       std::vector<std::filesystem::path>* created = nullptr) const;
    // The whole file, or nothing when no file is there.
    std::optional<std::string> read(const std::filesystem::path& location) const;
    // Atomic replacement within the destination's folder, ending with exactly `mode`.
    void write(std::string_view bytes, const std::filesystem::path& location, mode_t mode) const;

    // Whether the file at the location has exactly these bytes and these permission bits, so
    // that writing them again would change nothing. Validates the location as a file first.
    bool alreadyHolds(const std::filesystem::path& location, std::string_view bytes,
                      mode_t mode) const;
    // Removes temporary files of the atomic write's naming that a dead process left beside
    // the three destinations.
    void removeStaleTemporaries() const;

    // The browser's host manifest, byte for byte: the Chromium family's, or Firefox's.
    std::string manifestData(layout::ManifestForm form = layout::ManifestForm::chromium) const;
    // The form of a manifest the receipt may list: Firefox's at its one location, else the
    // Chromium family's.
    layout::ManifestForm manifestFormAt(const std::filesystem::path& location) const;

    // The receipt of a verified installation, or nothing when nothing is installed.
    std::optional<OwnedReceipt> owned() const;
    // No receipt, and every file present is exactly what this release writes: an install
    // stopped before its receipt, provably this installer's own work.
    bool interruptedInstall() const;
    // "Not installed. ...", "Installed <version>. ..." or, where the layout tells it,
    // "Update ready. ..." for an installed host that is not this release's.
    std::string status() const;

    void requireDistributionReadyForActualHome() const;
    void install() const;
    void uninstall() const;

    // Test seam, left empty by the program: called inside uninstall() once the ownership
    // check has passed and once the backups have been taken, so that a test can change the
    // disk between those steps.
    enum class RemovalStep { ownershipChecked, backupsTaken };
    std::function<void(RemovalStep)> removalCheckpoint;
    // The same for install(): called once all three files are written, before they are
    // verified.
    enum class InstallStep { written };
    std::function<void(InstallStep)> installCheckpoint;
};

}  // namespace lumensnap::installer
