// install and uninstall in a forked child whose file-size limit makes each write fail in
// turn: the three writes of a fresh install, those of an update and of its rollback, and the
// writes of the recovery that follows a removal that failed (a file vanished meanwhile).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "installer/core/digest.h"
#include "installer/core/installer_core.h"
#include "tests/installer/core/core_fixture.h"
#include "tests/reliability/faults/fault_cases.h"
#include "tests/support/host_process.h"

namespace lumensnap::reliability {

namespace fs = std::filesystem;
using installer::InstallerCore;

namespace {

const std::string oldPayload(300, 'o');
const std::string newPayload(500, 'n');
const std::string incompleteRollback =
    "Update failed and rollback was incomplete. Close " +
    std::string(lumensnap::layout::browserEnglish) +
    " and contact support. Existing paths are shown in this app.";
const std::string incompleteRecovery =
    "Removal failed and recovery was incomplete. Contact support.";

InstallerCore coreFor(const fs::path& home, const std::string& payload,
                      const std::string& version) {
    return InstallerCore(home,
                         {version, "abcdefghijklmnopabcdefghijklmnop", installer::digest(payload),
                          false, std::nullopt},
                         payload);
}

// "ok", the refusal's text, or "errno N" for a platform error.
std::string outcomeOf(const std::function<void()>& work) {
    try {
        work();
        return "ok";
    } catch (const installer::InstallFailure& failure) {
        return failure.message;
    } catch (const std::system_error& error) {
        return "errno " + std::to_string(error.code().value());
    } catch (const std::exception& error) {
        return std::string("threw ") + error.what();
    }
}

struct Installation {
    std::string binary, manifest, receipt;
    unsigned binaryMode = 0, manifestMode = 0, receiptMode = 0;
    bool operator==(const Installation&) const = default;
};

std::string contentOrMissing(const fs::path& path) {
    return fs::exists(fs::symlink_status(path)) ? installer::testing::readFile(path) : "<missing>";
}

Installation installationOf(const InstallerCore& core) {
    using installer::testing::modeOf;
    return {contentOrMissing(core.binary()),  contentOrMissing(core.manifest()),
            contentOrMissing(core.receipt()), modeOf(core.binary()),
            modeOf(core.manifest()),          modeOf(core.receipt())};
}

// Nothing but the installation's own names in its two folders: no temporary file is left.
bool onlyOwnNames(const InstallerCore& core) {
    const std::set<std::string> own{"lumensnap-host", "install.json",
                                    core.manifest().filename().string()};
    for (const auto& folder : {core.installRoot(), core.manifest().parent_path()}) {
        std::error_code missing;
        for (const auto& entry : fs::directory_iterator(folder, missing))
            if (!own.count(entry.path().filename().string())) return false;
    }
    return true;
}

std::vector<std::size_t> limitsFor(const Campaign& campaign,
                                   const std::vector<std::size_t>& sizes) {
    std::set<std::size_t> limits{0};
    const std::size_t largest = *std::max_element(sizes.begin(), sizes.end());
    if (campaign.isLong()) {
        for (std::size_t limit = 0; limit <= largest + 1; ++limit) limits.insert(limit);
    } else {
        for (const std::size_t size : sizes) limits.insert({size - 1, size});
    }
    return {limits.begin(), limits.end()};
}

}  // namespace

void runInstallerFaults(Campaign& campaign) {
    // The sizes of everything written: the payloads, the manifest, both receipts (read from
    // real installs, since a layout's receipt may list the manifests too).
    std::vector<std::size_t> sizes;
    {
        testing::TemporaryHome sandbox;
        const fs::path home = sandbox.path() / "home";
        fs::create_directory(home);
        ::setenv("HOME", sandbox.path().c_str(), 1);
        const auto core = coreFor(home, newPayload, "0.4.2");
        const auto old = coreFor(home, oldPayload, "0.4.0");
        old.install();
        const auto oldReceipt = static_cast<std::size_t>(fs::file_size(old.receipt()));
        core.install();
        sizes = {oldPayload.size(), newPayload.size(), core.manifestData().size(),
                 static_cast<std::size_t>(fs::file_size(core.receipt())), oldReceipt};
        // Firefox's manifest, where the layout registers Firefox, names the add-on instead.
        if (layout::linuxDesktop)
            sizes.push_back(core.manifestData(layout::ManifestForm::firefox).size());
    }
    const std::size_t largestManifest =
        std::max(sizes[2], layout::linuxDesktop ? sizes.back() : std::size_t{0});

    for (const std::size_t limit : limitsFor(campaign, sizes)) {
        const auto limited = static_cast<off_t>(limit);
        for (const bool update : {false, true}) {
            campaign.tried();
            const std::string trial = std::string(update ? "update" : "fresh install") +
                                      ", file size limit " + std::to_string(limit);
            // The real home is the temporary folder, so the release gate stays out of the way.
            testing::TemporaryHome sandbox;
            const fs::path home = sandbox.path() / "home";
            fs::create_directory(home);
            ::setenv("HOME", sandbox.path().c_str(), 1);
            const auto old = coreFor(home, oldPayload, "0.4.0");
            const auto core = coreFor(home, newPayload, "0.4.2");
            if (update) old.install();
            const Installation before = installationOf(core);
            const std::string outcome = installer::testing::inChild(
                [&] { return outcomeOf([&] { core.install(); }); }, {}, limited);
            const Installation after = installationOf(core);

            const bool written =
                newPayload.size() <= limit && largestManifest <= limit && sizes[3] <= limit;
            // The plan writes the host, the manifest, then the receipt, and stops at the first
            // write over the limit. Rollback rewrites only what changed before that: the host
            // (the old payload) once the new one is in; the manifest's bytes never differ
            // between the two releases, and a failed write leaves its file as it was.
            const bool hostReplaced = newPayload.size() <= limit;
            const bool restorable = !update || !hostReplaced || oldPayload.size() <= limit;
            if (written) {
                campaign.observe("install: nothing failed");
                campaign.expect(outcome == "ok", "wrong messages", trial + ": " + outcome);
            } else if (restorable) {
                campaign.observe(update ? "update: write failed, rolled back"
                                        : "fresh install: write failed, rolled back");
                campaign.expect(outcome == "errno " + std::to_string(EFBIG), "wrong messages",
                                trial + ": " + outcome);
                campaign.expect(after == before, "installations changed", trial);
            } else {
                campaign.observe("update: write failed, rollback incomplete");
                campaign.expect(outcome == incompleteRollback, "wrong messages",
                                trial + ": " + outcome);
            }
            campaign.expect(onlyOwnNames(core), "temporary files left", trial);
        }

        // A removal stopped by a file that vanished meanwhile; its recovery writes all three.
        for (int vanished = 0; vanished < 3; ++vanished) {
            campaign.tried();
            const std::string trial = "uninstall with file " + std::to_string(vanished + 1) +
                                      " vanished, file size limit " + std::to_string(limit);
            testing::TemporaryHome sandbox;
            const fs::path home = sandbox.path() / "home";
            fs::create_directory(home);
            ::setenv("HOME", sandbox.path().c_str(), 1);
            auto core = coreFor(home, newPayload, "0.4.2");
            core.install();
            const Installation before = installationOf(core);
            const fs::path gone =
                std::vector<fs::path>{core.manifest(), core.binary(), core.receipt()}[vanished];
            core.removalCheckpoint = [gone](InstallerCore::RemovalStep step) {
                if (step == InstallerCore::RemovalStep::backupsTaken) ::unlink(gone.c_str());
            };
            const std::string outcome = installer::testing::inChild(
                [&] { return outcomeOf([&] { core.uninstall(); }); }, {}, limited);
            // Removal goes manifest, host, receipt and stops at the vanished file; recovery
            // writes back only the files removed up to there, the vanished one included.
            const std::array<std::size_t, 3> removalSizes{core.manifestData().size(),
                                                          newPayload.size(), sizes[3]};
            bool recoverable = true;
            for (int i = 0; i <= vanished; ++i)
                recoverable = recoverable && removalSizes[static_cast<std::size_t>(i)] <= limit;
            if (recoverable) {
                campaign.observe("uninstall: removal failed, recovered");
                campaign.expect(outcome == "errno " + std::to_string(ENOENT), "wrong messages",
                                trial + ": " + outcome);
                campaign.expect(installationOf(core) == before, "installations changed", trial);
            } else {
                campaign.observe("uninstall: removal failed, recovery incomplete");
                campaign.expect(outcome == incompleteRecovery, "wrong messages",
                                trial + ": " + outcome);
            }
            campaign.expect(onlyOwnNames(core), "temporary files left", trial);
        }
    }
}

}  // namespace lumensnap::reliability
