#include "installer/core/digest.h"
#include "installer/core/installer_core.h"

namespace lumensnap::installer {

namespace {

constexpr std::string_view differs =
    "Existing installation differs from its receipt. Preserve it and contact support.";

}  // namespace

std::optional<OwnedReceipt> InstallerCore::owned() const {
    // Every read validates its location first, so a link or a foreign file in place of any of
    // the three is reported as unsafe, not as a mismatch.
    const auto receiptBytes = read(receipt());
    if (!receiptBytes) {
        if (read(binary()) || read(manifest()))
            abort("Existing files have no Lumensnap Vedar receipt. Refusing to replace them.");
        return std::nullopt;
    }
    auto found = decodeReceipt(*receiptBytes);
    // The receipt's version and host digest are not compared with this release: an
    // installation of another accepted release is still ours to update or remove.
    if (found.format != 1 || found.extensionID != config.extensionID) abort(differs);
    const auto executable = read(binary());
    if (!executable) abort(differs);
    const auto manifestBytes = read(manifest());
    if (!manifestBytes) abort(differs);
    if (digest(*executable) != found.hostSHA256 || digest(*manifestBytes) != found.manifestSHA256)
        abort(differs);
    return found;
}

bool InstallerCore::interruptedInstall() const {
    // Only files exactly as this release writes them, bytes and mode, in places that pass
    // every check, are provably ours; anything else goes the usual way and is refused there.
    try {
        if (read(receipt())) return false;
        const auto executable = read(binary());
        const auto manifestBytes = read(manifest());
        if (!executable && !manifestBytes) return false;
        return (!executable || (digest(*executable) == config.hostSHA256 &&
                                alreadyHolds(binary(), *executable, 0700))) &&
               (!manifestBytes || alreadyHolds(manifest(), manifestData(), 0600));
    } catch (...) {
        return false;
    }
}

std::string InstallerCore::status() const {
    const auto found = owned();
    if (!found) return "Not installed. No clipboard data was accessed.";
    return "Installed " + found->version +
           ". Integrity matches its receipt. Run Check helper connection in Chrome to verify the "
           "browser link.";
}

}  // namespace lumensnap::installer
