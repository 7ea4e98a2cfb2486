#include "installer/core/installer_core.h"

#include <algorithm>
#include <utility>

#include "installer/core/digest.h"
#include "installer/core/home_folder.h"
#include "lumensnap/build_config.h"

namespace lumensnap::installer {

namespace {

// "^[a-p]{32}$": the form of a browser extension identifier.
bool isExtensionID(std::string_view text) {
    return text.size() == 32 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'p'; });
}

bool isAcceptedVersion(std::string_view version) {
    return version == "0.4.0" || version == "0.4.2";
}

}  // namespace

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

std::filesystem::path InstallerCore::installRoot() const {
    return home / "Library/Application Support/LumensnapStore/NativeBridge";
}

std::filesystem::path InstallerCore::binary() const {
    return installRoot() / "lumensnap-host";
}

std::filesystem::path InstallerCore::receipt() const {
    return installRoot() / "install.json";
}

std::filesystem::path InstallerCore::manifest() const {
    return home /
           ("Library/Application Support/Google/Chrome/NativeMessagingHosts/" + hostName + ".json");
}

}  // namespace lumensnap::installer
