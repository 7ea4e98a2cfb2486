// The installer's locations: the home folder and every folder on the way to the three
// installed files, and the files themselves, for status, install and uninstall.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "installer/core/digest.h"
#include "installer/core/installer_core.h"
#include "layout/platform_layout.h"
#include "lumensnap/build_config.h"
#include "tests/reliability/hostile_home/hostile_cases.h"
#include "tests/reliability/hostile_home/hostile_trial.h"

namespace lumensnap::reliability {

namespace fs = std::filesystem;
using installer::InstallerCore;

namespace {

// One set of bytes serves as the host executable, as the source of the digest in the configuration
// and receipt, and as the content planted at the binary's place, so a digest mismatch is not what
// a trial stumbles over.
const std::string payload = "#!/bin/sh\n# a host executable of the release\n";
// These texts are compared whole with what the installer answers, so a change of wording there
// shows up here as wrong outcomes.
const std::string unsafeLink = "Unsafe ownership or symbolic link. Nothing was replaced.";
const std::string notFolder = "Destination ancestor is not a directory.";
const std::string notRegular = "Destination is not an owned regular file.";
const std::string noReceipt =
    "Existing files have no Lumensnap Vedar receipt. Refusing to replace them.";
const std::string differs =
    "Existing installation differs from its receipt. Preserve it and contact support.";
const std::string installedStatus =
    "Installed 0.4.2. Integrity matches its receipt. Run Check helper connection in Chrome to "
    "verify the browser link.";

enum class Operation { status, install, uninstall };
const char* nameOf(Operation operation) {
    switch (operation) {
        case Operation::status:
            return "status";
        case Operation::install:
            return "install";
        case Operation::uninstall:
            return "uninstall";
    }
    return "?";
}

struct InstallerLocation {
    std::string name;
    // Empty for the home folder itself, which needs its own handling when the target is built.
    std::string path;  // relative to the home folder
    // Decides which arrangements apply and which refusal is expected.
    Shape shape;
};

// Every folder on the way to the layout's files, each named by its last component, and the
// files themselves.
std::vector<InstallerLocation> installerLocations() {
    const fs::path installPath = fs::path(layout::dataBase.fallback) / layout::installRootInBase;
    const fs::path hostsPath = fs::path(layout::configBase.fallback) /
                               layout::browsers.front().configFolder /
                               layout::manifestFolderInConfig;
    // The home folder is entered by hand because addFolders only yields components below it.
    std::vector<InstallerLocation> locations{{"home folder", "", Shape::folder}};
    const auto addFolders = [&](const fs::path& path) {
        fs::path walk;
        for (const auto& part : path) {
            walk /= part;
            // The two walks may share leading folders. A path already listed is skipped, so its
            // trials do not run twice.
            const bool known = std::any_of(locations.begin(), locations.end(),
                                           [&](const auto& l) { return l.path == walk.string(); });
            if (known) continue;
            std::string name = part.string();
            // These two get fixed names in place of their last component, so trial names stay the
            // same when the layout's folder names change.
            if (walk == installPath.parent_path()) name = "store folder";
            if (walk == installPath) name = "installRoot";
            locations.push_back({name, walk.string(), Shape::folder});
        }
    };
    addFolders(installPath);
    // The names "receipt" and "manifest" are more than labels: expectedOutcome and
    // runInstallerCases compare against them, so rename them together.
    locations.push_back({"binary", (installPath / "lumensnap-host").string(), Shape::file});
    locations.push_back({"receipt", (installPath / "install.json").string(), Shape::file});
    addFolders(hostsPath);
    locations.push_back(
        {"manifest", (hostsPath / (std::string(build::hostName) + ".json")).string(), Shape::file});
    return locations;
}

bool isLink(Arrangement a) {
    return a == Arrangement::linkToVictim || a == Arrangement::linkToPrivateCopy;
}

// What the installer answers: a refusal names the first rule the walk breaks; a writable
// file of the user's own is only a file, judged by the receipt.
std::string expectedOutcome(const InstallerLocation& location, Arrangement arrangement,
                            bool installed, Operation operation) {
    // The order of these tests is the expected precedence. A link at a file's place is answered as
    // an unsafe link, not as something that is no regular file.
    if (isLink(arrangement) || arrangement == Arrangement::otherOwner) return unsafeLink;
    if (location.shape == Shape::folder) return notFolder;
    if (arrangement != Arrangement::groupWritable && arrangement != Arrangement::otherWritable)
        return notRegular;
    // With nothing installed, a planted receipt vouches for files that are not there, so it
    // differs. A lone binary or manifest has no receipt at all.
    if (!installed) return location.name == "receipt" ? differs : noReceipt;
    // The two writable arrangements leave an installed file acceptable: status reports the
    // installation, while install and uninstall succeed, which is written as the empty text.
    return operation == Operation::status ? installedStatus : "";
}

// Turns each ending into one comparable text. An InstallFailure gives its bare message; another
// standard exception gets a prefix that no expected text has, so it is judged a wrong outcome
// instead of ending the campaign.
std::string outcomeOf(const std::function<std::string()>& operation) {
    try {
        return operation();
    } catch (const installer::InstallFailure& failure) {
        return failure.message;
    } catch (const std::exception& error) {
        return std::string("platform error: ") + error.what();
    }
}

void makeParents(const fs::path& home, const fs::path& location) {
    std::vector<fs::path> missing;
    // Climbs from the deepest folder until it meets the home or an existing entry. symlink_status
    // does not follow links, so even a dangling link counts as existing. For /h/a/b/c with only /h
    // present, it collects /h/a/b and then /h/a. When the location is the home itself, its parent
    // is shorter and nothing is collected.
    for (fs::path folder = location.parent_path();
         folder.native().size() > home.native().size() && !fs::exists(fs::symlink_status(folder));
         folder = folder.parent_path())
        missing.push_back(folder);
    // Goes backwards, since create_directory makes a single level and needs the parent first. The
    // explicit mode keeps the umask from adding or hiding a permission problem.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        fs::create_directory(*it);
        ::chmod(it->c_str(), 0755);
    }
}

}  // namespace

// Every trial gets a fresh sandbox, so no arrangement leaks into the next one. The order inside is
// fixed: install if wanted, make the parents, plant, snapshot, operate, snapshot again, judge.
void runInstallerCases(Campaign& campaign) {
    for (const bool installed : {false, true}) {
        for (const auto& location : installerLocations()) {
            for (const Arrangement arrangement : allArrangements()) {
                if (!appliesTo(arrangement, location.shape)) continue;
                for (const Operation operation :
                     {Operation::status, Operation::install, Operation::uninstall}) {
                    const std::string trial = std::string("installer, ") +
                                              (installed ? "installed, " : "nothing installed, ") +
                                              location.name + ", " + nameOf(arrangement) + ", " +
                                              nameOf(operation);
                    // Giving a file to another owner takes root. A skipped trial is only observed;
                    // it does not reach judge and so is not counted as tried.
                    if (arrangement == Arrangement::otherOwner && ::geteuid() != 0) {
                        campaign.observe("skipped (needs root)");
                        continue;
                    }
                    Sandbox sandbox;
                    // The sandbox only names its home, so it is created here, before the installer
                    // or makeParents relies on it.
                    fs::create_directory(sandbox.home);
                    ::chmod(sandbox.home.c_str(), 0755);
                    // The real home is the sandbox itself, so the release gate stays out of it.
                    ::setenv("HOME", sandbox.top.c_str(), 1);
                    const InstallerCore core(sandbox.home,
                                             {"0.4.2", "abcdefghijklmnopabcdefghijklmnop",
                                              installer::digest(payload), false, std::nullopt},
                                             payload);
                    // The installation has to be made while the home is still clean; the
                    // arrangement is then planted over it.
                    if (installed) core.install();
                    // Joining an empty path would leave a trailing slash, and then the parent of
                    // the target would be the home itself and a link there would be followed.
                    const fs::path target =
                        location.path.empty() ? sandbox.home : sandbox.home / location.path;
                    makeParents(sandbox.home, target);
                    // The planted content is what belongs at that place, so the trial turns on the
                    // arrangement and not on foreign bytes.
                    std::string fileBytes = payload;
                    if (location.name == "manifest") fileBytes = core.manifestData();
                    if (location.name == "receipt") {
                        installer::OwnedReceipt receipt{
                            .format = 1,
                            .hostSHA256 = installer::digest(payload),
                            .manifestSHA256 = installer::digest(core.manifestData()),
                            .extensionID = core.config.extensionID,
                            .version = core.config.version,
                            .manifests = std::nullopt,
                            .folders = std::nullopt,
                            .firefoxManifestSHA256 = std::nullopt};
                        // The optional fields are filled only where the layout's receipt lists
                        // manifests, with paths relative to the home. Otherwise they stay empty.
                        if (layout::receiptListsManifests) {
                            receipt.manifests.emplace();
                            for (const auto& registered : core.manifestsToRegister())
                                receipt.manifests->push_back(
                                    registered.location.lexically_relative(sandbox.home));
                            receipt.firefoxManifestSHA256 =
                                installer::digest(core.manifestData(layout::ManifestForm::firefox));
                        }
                        fileBytes = installer::encodeReceipt(receipt);
                    }
                    // Planting comes before the first snapshot, so it does not count as a change
                    // made by the installer.
                    plant(arrangement, location.shape, target, sandbox.victims, fileBytes);

                    // The folders the installation made, which a successful removal takes away
                    // once they are empty (the Linux edition's receipt lists them).
                    std::vector<std::string> madeFolders;
                    try {
                        if (const auto found = core.owned()) {
                            for (const auto& folder : core.foldersOf(*found))
                                madeFolders.push_back(
                                    folder.lexically_relative(sandbox.top).string());
                        }
                    } catch (...) {
                        // Nothing verified: a removal must then change nothing at all.
                    }
                    // Taken from the top of the sandbox, not from the home, so changes to the
                    // victims in "outside" are seen too. Paths handed to judge are relative to the
                    // same top.
                    const auto before = snapshot(sandbox.top);
                    const std::string outcome = outcomeOf([&]() -> std::string {
                        switch (operation) {
                            case Operation::status:
                                return core.status();
                            case Operation::install:
                                core.install();
                                return "";
                            case Operation::uninstall:
                                core.uninstall();
                                return "";
                        }
                        return "";
                    });
                    const auto changes = compare(before, snapshot(sandbox.top));
                    const std::string expected =
                        expectedOutcome(location, arrangement, installed, operation);
                    // A refusal changes nothing at all; a success only the installation's files.
                    std::vector<std::string> allowed;
                    // Empty only for an install or uninstall that should succeed. Status always
                    // expects some text, so its list stays empty and whatever it changes is an
                    // escape.
                    if (expected.empty()) {
                        for (const auto& file : {core.binary(), core.receipt()})
                            allowed.push_back(file.lexically_relative(sandbox.top).string());
                        for (const auto& registered : core.manifestsToRegister())
                            allowed.push_back(
                                registered.location.lexically_relative(sandbox.top).string());
                    }
                    campaign.observe(
                        "installer trials (11 locations, 3 operations, 2 starting states)");
                    // Folders may disappear only in an uninstall that should succeed. An install
                    // that removed one would be reported.
                    if (!expected.empty() || operation != Operation::uninstall) madeFolders.clear();
                    // No path is passed as guarded, because a successful install or uninstall may
                    // replace or remove the planted file itself.
                    judge(campaign, trial, outcome, expected, changes, allowed, "", madeFolders);
                }
            }
        }
    }
}

}  // namespace lumensnap::reliability
