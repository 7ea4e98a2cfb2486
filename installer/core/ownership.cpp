#include <algorithm>

#include "installer/core/digest.h"
#include "installer/core/installer_core.h"
#include "layout/platform_layout.h"

namespace lumensnap::installer {

namespace {

constexpr std::string_view differs =
    "Existing installation differs from its receipt. Preserve it and contact support.";

// A plain relative path: no empty, "." or ".." part, no trailing separator.
bool isPlainRelative(const std::string& entry) {
    const std::filesystem::path path(entry);
    if (entry.empty() || path.is_absolute() || entry.ends_with('/')) return false;
    for (const auto& part : path) {
        if (part.empty() || part == "." || part == "..") return false;
    }
    return true;
}

// A receipt's manifest entry: a plain relative path that ends in
// NativeMessagingHosts/<host name>.json, or Firefox's manifest location. Anything else is not
// a location this installer writes, so a receipt naming it is not ours to follow.
bool isManifestEntry(const std::string& entry, const std::string& fileName) {
    const std::filesystem::path path(entry);
    return isPlainRelative(entry) && path.filename() == fileName &&
           (path.parent_path().filename() == layout::manifestFolderInConfig ||
            path.parent_path() == layout::firefoxManifestFolder);
}

// The first characters of a digest, enough to tell two hosts apart in a sentence.
std::string shortDigest(const std::string& digestText) {
    return digestText.substr(0, 12);
}

}  // namespace

std::vector<std::filesystem::path> InstallerCore::manifestsOf(const OwnedReceipt& found) const {
    if (!layout::receiptListsManifests) return {manifest()};
    if (!found.manifests || found.manifests->empty()) abort(differs);
    std::vector<std::filesystem::path> locations;
    for (const auto& entry : *found.manifests) {
        if (!isManifestEntry(entry, hostName + ".json")) abort(differs);
        const auto location = home / entry;
        if (std::find(locations.begin(), locations.end(), location) != locations.end())
            abort(differs);
        locations.push_back(location);
    }
    return locations;
}

std::vector<std::filesystem::path> InstallerCore::foldersOf(const OwnedReceipt& found) const {
    if (!layout::receiptListsFolders || !found.folders) return {};
    // The folders install() can have made: the install root, each manifest's folder, and
    // their ancestors below the home. A receipt naming any other folder is not ours to follow.
    std::vector<std::filesystem::path> candidates;
    const auto addChain = [&](std::filesystem::path folder) {
        while (folder != home && folder.native().size() > home.native().size()) {
            candidates.push_back(folder);
            folder = folder.parent_path();
        }
    };
    addChain(installRoot());
    for (const auto& location : manifestsOf(found)) addChain(location.parent_path());

    std::vector<std::filesystem::path> locations;
    for (const auto& entry : *found.folders) {
        if (!isPlainRelative(entry)) abort(differs);
        const auto location = home / entry;
        if (std::find(candidates.begin(), candidates.end(), location) == candidates.end() ||
            std::find(locations.begin(), locations.end(), location) != locations.end())
            abort(differs);
        locations.push_back(location);
    }
    return locations;
}

bool InstallerCore::updateReady(const OwnedReceipt& found) const {
    return found.hostSHA256 != config.hostSHA256;
}

std::optional<OwnedReceipt> InstallerCore::owned() const {
    // Every read validates its location first, so a link or a foreign file in place of any
    // file is reported as unsafe, not as a mismatch.
    const auto receiptBytes = read(receipt());
    if (!receiptBytes) {
        bool leftBehind = read(binary()).has_value();
        for (const auto& candidate : browserManifests())
            leftBehind = leftBehind || read(candidate.location).has_value();
        if (leftBehind)
            abort("Existing files have no Lumensnap Vedar receipt. Refusing to replace them.");
        return std::nullopt;
    }
    auto found = decodeReceipt(*receiptBytes);
    // The receipt's version and host digest are not compared with this release: an
    // installation of another accepted release is still ours to update or remove.
    if (found.format != 1 || found.extensionID != config.extensionID) abort(differs);
    const auto manifests = manifestsOf(found);
    foldersOf(found);
    const auto executable = read(binary());
    if (!executable) abort(differs);
    std::vector<std::string> manifestBytes;
    for (const auto& location : manifests) {
        auto bytes = read(location);
        if (!bytes) abort(differs);
        manifestBytes.push_back(std::move(*bytes));
    }
    if (digest(*executable) != found.hostSHA256) abort(differs);
    for (std::size_t i = 0; i < manifests.size(); ++i) {
        // Firefox's manifest names the add-on, so its bytes have a digest of their own.
        const std::optional<std::string> expected =
            manifestFormAt(manifests[i]) == layout::ManifestForm::firefox
                ? found.firefoxManifestSHA256
                : std::optional<std::string>(found.manifestSHA256);
        if (!expected || digest(manifestBytes[i]) != *expected) abort(differs);
    }
    return found;
}

bool InstallerCore::interruptedInstall() const {
    // Only files exactly as this release writes them, bytes and mode, in places that pass
    // every check, are provably ours; anything else goes the usual way and is refused there.
    try {
        if (read(receipt())) return false;
        bool found = false;
        if (const auto executable = read(binary())) {
            if (digest(*executable) != config.hostSHA256 ||
                !alreadyHolds(binary(), *executable, 0700))
                return false;
            found = true;
        }
        for (const auto& candidate : browserManifests()) {
            if (!read(candidate.location)) continue;
            if (!alreadyHolds(candidate.location, manifestData(candidate.form), 0600)) return false;
            found = true;
        }
        return found;
    } catch (...) {
        return false;
    }
}

std::vector<std::string_view> InstallerCore::registeredBrowsers() const {
    const auto found = owned();
    if (!found || !layout::receiptListsManifests) return {};
    const auto listed = manifestsOf(*found);
    std::vector<std::string_view> names;
    for (const auto& candidate : browserManifests()) {
        if (std::find(listed.begin(), listed.end(), candidate.location) != listed.end())
            names.push_back(candidate.browser);
    }
    return names;
}

std::string InstallerCore::status() const {
    const auto found = owned();
    if (!found) return "Not installed. No clipboard data was accessed.";
    if (layout::tellsUpdateReady && updateReady(*found))
        return "Update ready. Installed " + found->version + " (host " +
               shortDigest(found->hostSHA256) + "); this Helper carries " + config.version +
               " (host " + shortDigest(config.hostSHA256) + ").";
    return "Installed " + found->version +
           ". Integrity matches its receipt. Run Check helper connection in Chrome to verify the "
           "browser link.";
}

}  // namespace lumensnap::installer
