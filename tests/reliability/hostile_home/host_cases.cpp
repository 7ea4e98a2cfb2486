// The host's locations: each ancestor, the store folder and the root, the lock, the
// receiving and complete batch folders, the temporary and final image names, the completion
// record, and the batches and entries that the expiry sweep removes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "host/storage/image_names.h"
#include "layout/platform_layout.h"
#include "tests/host/transfer/png_fixture.h"
#include "tests/reliability/hostile_home/hostile_cases.h"
#include "tests/reliability/hostile_home/hostile_trial.h"
#include "tests/reliability/support/ageing.h"
#include "tests/reliability/support/loop_host.h"
#include "tests/support/stored_images.h"

namespace lumensnap::reliability {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const std::string batchID = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string oldBatchID = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
// The layout's cache folder: Library/Caches, or .cache on the Linux desktop.
const std::string cacheBase(layout::cacheBase.fallback);
const std::string storePath = cacheBase + "/LumensnapStore";
const std::string rootPath = storePath + "/Clipboard";
const std::string receivingPath = rootPath + "/partial-" + batchID;

// When the arrangement is planted, and which message meets it.
enum class Stage {
    beforeBegin,   // planted before the host starts; "begin" meets it
    beforeImage,   // planted after the first image; the second one's "endImage" meets it
    beforeCommit,  // planted after the image is stored; "commit" meets it
    expired,       // planted and aged past expiry; the sweep of "begin" meets it
};

struct HostLocation {
    std::string name;
    std::string path;  // relative to the home folder
    Shape shape;
    Stage stage;
    bool guarded;  // the planted item must come through untouched
    // The host's answer to each arrangement ("" for success).
    std::string (*expected)(Arrangement);
    // When given, the path is the receiving folder and the item is the name of this image (0 the
    // temporary one) in it: the names may carry the batch's start, read from its first image.
    std::optional<int> image = std::nullopt;
};

const std::string unsafeAncestor = "Unsafe cache ancestor.";
const std::string unsafePrivate = "Private directory has unsafe ownership, permissions or type.";
const std::string cannotLock = "Could not lock private storage.";
const std::string lockUnsafe = "Another copy is active or cache lock is unsafe.";
const std::string idExists = "Batch ID already exists.";
const std::string platformFailure = "Local native operation failed.";
const std::string cannotSave = "Could not save private PNG.";
const std::string collision = "PNG filename collision.";
const std::string unavailable = "A completed PNG is unavailable; clipboard unchanged.";

bool isLink(Arrangement a) {
    return a == Arrangement::linkToVictim || a == Arrangement::linkToPrivateCopy;
}
bool isOwnWritableItem(Arrangement a) {
    return a == Arrangement::groupWritable || a == Arrangement::otherWritable;
}

const std::vector<HostLocation>& hostLocations() {
    static const std::vector<HostLocation> all = [] {
        std::vector<HostLocation> list{
            {"home folder", "", Shape::folder, Stage::beforeBegin, true,
             [](Arrangement) { return unsafeAncestor; }},
            {"Library", "Library", Shape::folder, Stage::beforeBegin, true,
             [](Arrangement) { return unsafeAncestor; }},
            {"Library/Caches", "Library/Caches", Shape::folder, Stage::beforeBegin, true,
             [](Arrangement) { return unsafeAncestor; }},
            {"store folder", storePath, Shape::folder, Stage::beforeBegin, true,
             [](Arrangement) { return unsafePrivate; }},
            {"cache root", rootPath, Shape::folder, Stage::beforeBegin, true,
             [](Arrangement) { return unsafePrivate; }},
            // open() refuses a link, a socket and a folder; what it opens is judged by fstat.
            {".lock", rootPath + "/.lock", Shape::file, Stage::beforeBegin, true,
             [](Arrangement a) {
                 return isLink(a) || a == Arrangement::socket || a == Arrangement::folderForFile
                            ? cannotLock
                            : lockUnsafe;
             }},
            {"receiving folder before begin", rootPath + "/partial-" + batchID, Shape::folder,
             Stage::beforeBegin, true, [](Arrangement) { return idExists; }},
            {"complete folder before begin", rootPath + "/batch-" + batchID, Shape::folder,
             Stage::beforeBegin, true, [](Arrangement) { return idExists; }},
            {"temporary image name", receivingPath, Shape::file, Stage::beforeImage, false,
             [](Arrangement) { return cannotSave; }, host::temporaryImagePosition},
            {"image file before endImage", receivingPath, Shape::file, Stage::beforeImage, false,
             [](Arrangement) { return collision; }, 2},
            // The receiving folder swapped under the host: commit must find its own folder.
            {"receiving folder before commit", rootPath + "/partial-" + batchID, Shape::folder,
             Stage::beforeCommit, false,
             [](Arrangement a) { return isOwnWritableItem(a) ? std::string() : unavailable; }},
            {"complete folder name before commit", rootPath + "/batch-" + batchID, Shape::folder,
             Stage::beforeCommit, true, [](Arrangement) { return platformFailure; }},
            // Link count and mode are not looked at: the user's own non-empty file is a PNG.
            // Only the very file written reaches the clipboard: a name now leading to another
            // file, even one of the user's own, is refused.
            {"image file before commit", receivingPath, Shape::file, Stage::beforeCommit, false,
             [](Arrangement a) { return isOwnWritableItem(a) ? std::string() : unavailable; }, 1},
            // A record that cannot be created does not fail the commit.
            {"completion record", rootPath + "/partial-" + batchID + "/complete.json", Shape::file,
             Stage::beforeCommit, false, [](Arrangement) { return std::string(); }},
            {"expired batch folder", rootPath + "/batch-" + oldBatchID, Shape::folder,
             Stage::expired, false, [](Arrangement) { return std::string(); }},
            {"entry of an expired batch",
             rootPath + "/batch-" + oldBatchID + "/" +
                 host::imageFileName({2026, 12, 18, 12, 40, 12}, oldBatchID, 1),
             Shape::file, Stage::expired, false, [](Arrangement) { return std::string(); }},
        };
        // On the Linux desktop the one ancestor below the home is the cache folder itself.
        if (layout::linuxDesktop) {
            list.erase(list.begin() + 1);
            list[1].name = cacheBase;
            list[1].path = cacheBase;
        }
        return list;
    }();
    return all;
}

void makeFolder(const fs::path& path, mode_t mode) {
    fs::create_directories(path);
    ::chmod(path.c_str(), mode);
}

// The home as a user's would be, with the store folder and the root the host made earlier.
void prepareHome(const fs::path& home, bool withRoot) {
    makeFolder(home, 0755);
    makeFolder(home / cacheBase, 0755);
    if (!withRoot) return;
    makeFolder(home / storePath, 0700);
    makeFolder(home / rootPath, 0700);
}

std::string outcomeOf(const std::optional<json>& reply) {
    if (!reply) return "no reply";
    if (reply->value("ok", false)) return "";
    return reply->value("error", std::string("malformed reply: ") + reply->dump());
}

// Runs the batch up to the stage, plants, and returns what the message that meets the
// arrangement was answered. The loop ends before the trial is judged.
struct HostRun {
    std::string outcome;
    TreeSnapshot before;
};

HostRun runHost(const Sandbox& sandbox, const HostLocation& location, Arrangement arrangement) {
    static const std::string png = testing::encodePNG({4, 3});
    // Two images where the arrangement meets the second one.
    const int count = location.stage == Stage::beforeImage ? 2 : 1;
    const json begin = {{"op", "begin"}, {"v", 1}, {"batch", batchID}, {"count", count}};
    const auto imageMessages = [](int index) {
        return std::vector<json>{{{"op", "image"},
                                  {"v", 1},
                                  {"index", index},
                                  {"bytes", png.size()},
                                  {"mime", "image/png"}},
                                 {{"op", "chunk"},
                                  {"v", 1},
                                  {"index", index},
                                  {"offset", 0},
                                  {"data", testing::base64(png)}},
                                 {{"op", "endImage"}, {"v", 1}, {"index", index}}};
    };
    const json commit = {{"op", "commit"}, {"v", 1}};
    const std::string fileBytes = location.name.find("record") != std::string::npos ? "{}" : png;

    HostRun run;
    auto plantHere = [&] {
        fs::path target = location.path.empty() ? sandbox.home : sandbox.home / location.path;
        if (location.image) target /= testing::imageNameIn(target, *location.image);
        if (location.stage == Stage::expired) {
            // An expired batch of the host's own making, then the arrangement inside it.
            makeFolder(sandbox.home / rootPath / ("batch-" + oldBatchID), 0700);
            plant(arrangement, location.shape, target, sandbox.victims, fileBytes);
            age(target, 90'000);
            age(sandbox.home / rootPath / ("batch-" + oldBatchID), 90'000);
        } else {
            plant(arrangement, location.shape, target, sandbox.victims, fileBytes);
        }
        run.before = snapshot(sandbox.top);
    };

    LoopHost host(sandbox.home);
    auto step = [&](const json& message) {
        run.outcome = outcomeOf(host.request(message));
        return run.outcome.empty();
    };
    auto sendImage = [&](int index) {
        for (const auto& message : imageMessages(index))
            if (!step(message)) return false;
        return true;
    };
    if (location.stage == Stage::beforeBegin || location.stage == Stage::expired) {
        plantHere();
        step(begin);
    } else if (location.stage == Stage::beforeImage) {
        if (step(begin) && sendImage(1)) {
            plantHere();
            sendImage(2);
        }
    } else if (step(begin) && sendImage(1)) {
        plantHere();
        step(commit);
    }
    host.finish();
    return run;
}

}  // namespace

void runHostCases(Campaign& campaign) {
    for (const auto& location : hostLocations()) {
        for (const Arrangement arrangement : allArrangements()) {
            if (!appliesTo(arrangement, location.shape)) continue;
            const std::string trial = "host, " + location.name + ", " + nameOf(arrangement);
            if (arrangement == Arrangement::otherOwner && ::geteuid() != 0) {
                campaign.observe("skipped (needs root)");
                continue;
            }
            Sandbox sandbox;
            const bool rootMade = location.path.starts_with(storePath + "/");
            prepareHome(sandbox.home, rootMade);
            if (location.path == rootPath) makeFolder(sandbox.home / storePath, 0700);

            HostRun run;
            try {
                run = runHost(sandbox, location, arrangement);
            } catch (const std::exception& error) {
                campaign.tried();
                campaign.fail("wrong outcomes", trial + ": the trial threw " + error.what());
                continue;
            }
            const auto changes = compare(run.before, snapshot(sandbox.top));
            const std::string guarded =
                location.guarded ? (fs::path("home") / location.path).lexically_normal().string()
                                 : "";
            campaign.observe("host trials (16 locations)");
            judge(campaign, trial, run.outcome, location.expected(arrangement), changes,
                  {"home/" + storePath}, guarded == "home/" ? "home" : guarded);
        }
    }
}

}  // namespace lumensnap::reliability
