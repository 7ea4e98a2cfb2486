/*
 * Checks the release values once, at construction, then derives the installation paths from the
 * home folder and the layout on each call. Binary and receipt sit in the install root under the
 * data base folder; manifests sit under the configuration base or, for the Firefox form, in a
 * folder of their own. Of the path methods, manifestsToRegister alone calls statusOf, to leave out
 * browsers without a configuration folder.
 */
#include "installer/core/installer_core.h"

#include <algorithm>
#include <utility>

#include "installer/core/digest.h"
#include "installer/core/file_status.h"
#include "installer/core/home_folder.h"
#include "layout/platform_layout.h"
#include "lumensnap/build_config.h"

namespace lumensnap::installer {

namespace {

// "^[a-p]{32}$": the form of a browser extension identifier.
bool isExtensionID(std::string_view text) {
    return text.size() == 32 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'p'; });
}

// Exact matches, not a range: "0.4.1" is refused, and a new version must be added here before its
// package can be constructed.
bool isAcceptedVersion(std::string_view version) {
    return version == "0.4.0" || version == "0.4.2";
}

}  // namespace

// The parameters share the members' names and are already moved from when the body runs, so the
// checks must go through this->.
InstallerCore::InstallerCore(std::filesystem::path home, ReleaseConfig config, std::string payload)
    : home(standardised(home)),
      config(std::move(config)),
      payload(std::move(payload)),
      hostName(build::hostName) {
    // Exact comparison: a digest written in upper case never matches.
    if (!isExtensionID(this->config.extensionID) || !isAcceptedVersion(this->config.version) ||
        digest(this->payload) != this->config.hostSHA256)
        abort("Helper package is inconsistent. Download a fresh official copy.");
}

std::filesystem::path InstallerCore::storeFolder() const {
    return home / layout::baseFolderInHome(layout::dataBase, home.native()) /
           layout::storeFolderInBase;
}

std::filesystem::path InstallerCore::installRoot() const {
    return home / layout::baseFolderInHome(layout::dataBase, home.native()) /
           layout::installRootInBase;
}

std::filesystem::path InstallerCore::binary() const {
    return installRoot() / "lumensnap-host";
}

std::filesystem::path InstallerCore::receipt() const {
    return installRoot() / "install.json";
}

// Needs at least one entry in layout::browsers, since front() on an empty vector is undefined.
std::filesystem::path InstallerCore::manifest() const {
    return browserManifests().front().location;
}

std::vector<InstallerCore::BrowserManifest> InstallerCore::browserManifests() const {
    const auto config = home / layout::baseFolderInHome(layout::configBase, home.native());
    std::vector<BrowserManifest> found;
    for (const auto& browser : layout::browsers) {
        const auto folder = browser.form == layout::ManifestForm::firefox
                                ? home / layout::firefoxManifestFolder
                                : config / browser.configFolder / layout::manifestFolderInConfig;
        found.push_back({browser.name, folder / (hostName + ".json"), browser.form});
    }
    return found;
}

// Repeats the Firefox path that browserManifests builds; if the two drift apart, that manifest
// gets the Chromium form.
layout::ManifestForm InstallerCore::manifestFormAt(const std::filesystem::path& location) const {
    return layout::linuxDesktop &&
                   location == home / layout::firefoxManifestFolder / (hostName + ".json")
               ? layout::ManifestForm::firefox
               : layout::ManifestForm::chromium;
}

std::vector<InstallerCore::BrowserManifest> InstallerCore::manifestsToRegister() const {
    std::vector<BrowserManifest> chosen;
    // browserManifests gives one entry per layout::browsers row, in order, so this counter pairs
    // each with its row. Skipping an entry there would apply `always` to the wrong browser.
    std::size_t index = 0;
    for (const auto& candidate : browserManifests()) {
        const auto& browser = layout::browsers[index++];
        // The configuration folder is two levels above the manifest. Whatever is there is
        // judged later by the guarded walk that creates the manifest's folder.
        if (browser.always || statusOf(candidate.location.parent_path().parent_path()))
            chosen.push_back(candidate);
    }
    return chosen;
}

}  // namespace lumensnap::installer
