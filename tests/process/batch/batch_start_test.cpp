// "begin" and "image": the batch's receiving folder, and the limits checked
// before any bytes arrive.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/storage/image_names.h"
#include "tests/host/transfer/png_fixture.h"
#include "tests/process/batch/batch_peer.h"
#include "tests/support/stored_images.h"

namespace lumensnap::testing {
namespace {

// Refusals are compared as whole replies, so the exact wording, down to the en dash here, is part
// of what these tests fix.
constexpr const char* countRefusal = "Expected 1\u201340 PNGs.";
constexpr const char* badStart = "Invalid or duplicate batch start.";
constexpr const char* idTaken = "Batch ID already exists.";
constexpr const char* storageFull =
    "Temporary storage is full. Remove old Lumensnap batches or wait for expiry.";
constexpr const char* unexpectedImage = "Unexpected image start.";
constexpr const char* outOfLimits = "Image order or size limit failed.";
// 256 x 1,048,576 bytes, counted over everything the cache holds, not per batch.
constexpr std::int64_t cacheCeiling = 268'435'456;

// The name of the first image of a batch begun some time ago, as the layout gives it.
std::string earlierImageName(const std::string& batch) {
    // The time is fixed, so two calls with the same batch give the same name; a test can write a
    // file under it and find it again later.
    return host::imageFileName({2026, 12, 18, 12, 40, 12}, batch, 1);
}

std::string upperCase(std::string text) {
    // toupper is undefined for negative values, hence the detour through unsigned char. Digits and
    // hyphens stay as they are.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A complete batch of another identifier holding one file of this length
// (sparse: only its recorded length counts).
void plantBatchHolding(const std::filesystem::path& root, std::int64_t bytes) {
    // Named after otherBatch, so that a later "begin" with sampleBatch meets a full cache and not
    // a taken identifier.
    const auto batch = root / ("batch-" + otherBatch);
    std::filesystem::create_directory(batch);
    ::chmod(batch.c_str(), 0700);
    const auto file = batch / earlierImageName(otherBatch);
    // The temporary stream creates the empty file and closes it at once; truncate needs a file
    // that exists and then stretches it without writing data.
    std::ofstream{file};
    ASSERT_EQ(::truncate(file.c_str(), bytes), 0);
}

TEST(BatchStart, BeginMakesAPrivateReceivingFolder) {
    BatchHost peer;
    EXPECT_EQ(peer.host.request(beginMessage(3)), okReply);
    EXPECT_EQ(modeOf(peer.receiving()), 0700u);
    EXPECT_TRUE(std::filesystem::is_empty(peer.receiving()));
    // Closing the channel before the batch is complete removes it again.
    EXPECT_EQ(peer.host.wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(peer.receiving()));
}

TEST(BatchStart, AnUpperCaseIdentifierNamesTheFolderAsReceived) {
    BatchHost peer;
    const std::string upper = upperCase(sampleBatch);
    EXPECT_EQ(peer.host.request(beginMessage(1, upper)), okReply);
    EXPECT_TRUE(std::filesystem::is_directory(peer.receiving(upper)));
    // Shows that the name was not folded to lower case, which the check above alone would not rule
    // out if both folders were made.
    EXPECT_FALSE(std::filesystem::exists(peer.receiving(sampleBatch)));
}

TEST(BatchStart, CountRunsFromOneToForty) {
    // Both ends of the range, each with a host of its own, because a host that has begun a batch
    // refuses another "begin".
    for (int count : {1, 40}) {
        BatchHost peer;
        EXPECT_EQ(peer.host.request(beginMessage(count)), okReply) << count;
    }
    for (int count : {0, 41, -1}) {
        SCOPED_TRACE(count);
        BatchHost peer;
        peer.expectRefusal(beginMessage(count), countRefusal);
    }
}

TEST(BatchStart, RefusesAnythingButAHyphenatedUUID) {
    // In turn: no hyphens, braces around it, one digit short, a last digit that is not
    // hexadecimal, a path climbing out of the cache, nothing, a number and null. The identifier
    // becomes part of a folder name, so the path must never get through. The last two get the same
    // text as a malformed string, not the one for a bad message shape.
    const std::vector<nlohmann::json> identifiers{
        "0f8fad5bd9cb469fa16570867728950e",
        "{0f8fad5b-d9cb-469f-a165-70867728950e}",
        "0f8fad5b-d9cb-469f-a165-70867728950",
        "0f8fad5b-d9cb-469f-a165-70867728950g",
        "../../../../../../tmp/x-d9cb-469f-a16",
        "",
        12345,
        nullptr,
    };
    for (const auto& id : identifiers) {
        SCOPED_TRACE(id.dump());
        BatchHost peer;
        peer.expectRefusal(beginMessage(1, id), badStart);
    }
}

TEST(BatchStart, MessageShapeComesFirst) {
    struct Case {
        nlohmann::json message;
        const char* refusal;
    };
    auto withExtra = beginMessage(1);
    withExtra["extra"] = true;
    auto versionTwo = beginMessage(1);
    versionTwo["v"] = 2;
    // Each message has a single flaw, so the text shows which check caught it. The schema cases
    // are a surplus field, another version and a missing count. Rounding 1.5 or reading true as 1
    // would give a count within 1 to 40, so these must fail on their type. The operation's name is
    // matched with its letter case.
    const std::vector<Case> cases{
        {withExtra, "Unsupported message schema."},
        {versionTwo, "Unsupported message schema."},
        {{{"op", "begin"}, {"v", 1}, {"batch", sampleBatch}}, "Unsupported message schema."},
        {beginMessage("3"), "Expected an integer field."},
        {beginMessage(1.5), "Expected an integer field."},
        {beginMessage(true), "Expected an integer field."},
        {{{"op", "Begin"}, {"v", 1}, {"batch", sampleBatch}, {"count", 1}},
         "Unknown native operation."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.dump());
        BatchHost peer;
        peer.expectRefusal(c.message, c.refusal);
    }
}

TEST(BatchStart, ASecondBeginRemovesTheFirstBatch) {
    BatchHost peer;
    ASSERT_EQ(peer.host.request(beginMessage(2)), okReply);
    ASSERT_TRUE(std::filesystem::exists(peer.receiving()));
    // Another identifier, so the refusal is for the second "begin" itself and not for a name
    // already taken. expectRefusal then finds neither batch's folder, so the first one is gone
    // too.
    peer.expectRefusal(beginMessage(2, otherBatch), badStart);
}

TEST(BatchStart, AnIdentifierStillInTheCacheIsNotReused) {
    for (const std::string prefix : {"batch-", "partial-"}) {
        SCOPED_TRACE(prefix);
        BatchHost peer;
        // Planted before the first message: the cache has to be in place by the time "begin" looks
        // for the identifier.
        const auto existing = makeCacheRoot(peer.home) / (prefix + sampleBatch);
        std::filesystem::create_directory(existing);
        ::chmod(existing.c_str(), 0700);
        std::ofstream(existing / earlierImageName(sampleBatch)) << "kept";

        // expectRefusal would not do here: it demands that no "partial-" folder is left, while in
        // the second round the planted one must survive.
        EXPECT_EQ(peer.host.request(beginMessage(1)), refusal(idTaken));
        EXPECT_EQ(peer.host.wait(), 0);
        // Untouched: the refused batch never took the folder over.
        EXPECT_EQ(readFile(existing / earlierImageName(sampleBatch)), "kept");
        EXPECT_EQ(modeOf(existing), 0700u);
        if (prefix == "batch-") {
            EXPECT_FALSE(holdsReceivingFolder(peer.root()));
        }
    }
}

TEST(BatchStart, BeginIsRefusedOnceTheCacheHolds256MiB) {
    {
        BatchHost peer;
        // One byte below the ceiling is still room enough to begin, as no image size is known yet;
        // at the ceiling itself the batch is refused.
        plantBatchHolding(makeCacheRoot(peer.home), cacheCeiling - 1);
        EXPECT_EQ(peer.host.request(beginMessage(1)), okReply);
    }
    {
        BatchHost peer;
        plantBatchHolding(makeCacheRoot(peer.home), cacheCeiling);
        peer.expectRefusal(beginMessage(1), storageFull);
    }
}

// The host runs as the user who owns the cache: a batch folder it cannot list leaves the
// cache's size unknown, so no batch starts (those bytes would escape the ceiling), and a root
// it cannot list fails the same way; both are the system's failure, not a refusal.
TEST(BatchStart, NoBatchStartsWhileTheCacheCannotBeMeasured) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs the host as uid 65534, which needs root";
    namespace fs = std::filesystem;
    const auto batch = [](const fs::path& root) { return root / ("batch-" + otherBatch); };
    // Each case takes away the right to list one folder. Mode 0300 leaves its owner writing and
    // entering but not reading; the folder given to root has mode 0700, which shuts out any other
    // unprivileged user.
    const struct {
        const char* name;
        std::function<void(const fs::path& root)> arrange;
    } cases[] = {
        {"a full batch folder of root's",
         [&](const fs::path& root) { ASSERT_EQ(::lchown(batch(root).c_str(), 0, 0), 0); }},
        {"a full batch folder it cannot read",
         [&](const fs::path& root) { ASSERT_EQ(::chmod(batch(root).c_str(), 0300), 0); }},
        {"a cache root it cannot read",
         [](const fs::path& root) { ASSERT_EQ(::chmod(root.c_str(), 0300), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BatchHost peer(unprivilegedUser);
        const auto root = makeCacheRoot(peer.home);
        // Filled to the ceiling so that the answers differ: a host that could measure it would
        // report full storage, and one that skipped the folder would accept the batch.
        plantBatchHolding(root, cacheCeiling);
        // makeCacheRoot and the planting ran as root after the constructor's hand-over, so the new
        // folders must be handed over too. The case is arranged last, or this step could undo it.
        handOver(root.parent_path(), unprivilegedUser);
        c.arrange(root);
        peer.expectRefusal(beginMessage(1), "Local native operation failed.");
    }
}

TEST(ImageStart, AnImageMayFillTheCacheToItsCeilingButNotPast) {
    {
        BatchHost peer;
        // 268,435,356 bytes are held, so an announced 100 reaches the ceiling exactly and 101
        // passes it by one. The announcement alone decides; no chunk is sent.
        plantBatchHolding(makeCacheRoot(peer.home), cacheCeiling - 100);
        ASSERT_EQ(peer.host.request(beginMessage(1)), okReply);
        EXPECT_EQ(peer.host.request(imageMessage(1, 100)), okReply);
    }
    {
        BatchHost peer;
        plantBatchHolding(makeCacheRoot(peer.home), cacheCeiling - 100);
        ASSERT_EQ(peer.host.request(beginMessage(1)), okReply);
        peer.expectRefusal(imageMessage(1, 101), outOfLimits);
    }
}

TEST(ImageStart, SizeRunsFrom33BytesTo16MiB) {
    for (std::int64_t bytes : {33, 16'777'216}) {
        BatchHost peer;
        ASSERT_EQ(peer.host.request(beginMessage(1)), okReply);
        EXPECT_EQ(peer.host.request(imageMessage(1, bytes)), okReply) << bytes;
    }
    // One byte outside each end, then zero and a negative size, which must not pass as a huge
    // unsigned one.
    for (std::int64_t bytes : {32, 16'777'217, 0, -1}) {
        SCOPED_TRACE(bytes);
        BatchHost peer;
        ASSERT_EQ(peer.host.request(beginMessage(1)), okReply);
        peer.expectRefusal(imageMessage(1, bytes), outOfLimits);
    }
}

TEST(ImageStart, ImagesStartInOrderOneAtATime) {
    // Only the last part needs a real image, since "endImage" must succeed there; the cases above
    // it stop at the announcement.
    const auto png = encodePNG({4, 4, 8, 2});
    struct Case {
        const char* name;
        std::vector<nlohmann::json> before;  // each answered { "ok": true }
        nlohmann::json message;
        const char* refusal;
    };
    // A wrong index gets the limit text. A wrong mime, or an image at a moment when none may
    // start, gets the unexpected one, even if the index would be next in order.
    const std::vector<Case> cases{
        {"no batch begun", {}, imageMessage(1, 100), unexpectedImage},
        {"index 2 first", {beginMessage(2)}, imageMessage(2, 100), outOfLimits},
        {"index 0 first", {beginMessage(2)}, imageMessage(0, 100), outOfLimits},
        {"a second image before endImage",
         {beginMessage(2), imageMessage(1, 100)},
         imageMessage(2, 100),
         unexpectedImage},
        {"the same image again",
         {beginMessage(2), imageMessage(1, 100)},
         imageMessage(1, 100),
         unexpectedImage},
        {"mime in other letter case",
         {beginMessage(1)},
         imageMessage(1, 100, "image/PNG"),
         unexpectedImage},
        {"another mime", {beginMessage(1)}, imageMessage(1, 100, "image/jpeg"), unexpectedImage},
        {"mime not a string", {beginMessage(1)}, imageMessage(1, 100, 1), unexpectedImage},
        {"bytes not an integer",
         {beginMessage(1)},
         imageMessage(1, "100"),
         "Expected an integer field."},
        {"index a fraction",
         {beginMessage(1)},
         imageMessage(1.5, 100),
         "Expected an integer field."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BatchHost peer;
        for (const auto& message : c.before) ASSERT_EQ(peer.host.request(message), okReply);
        peer.expectRefusal(c.message, c.refusal);
    }
    // Every announced image complete: there is no next one.
    BatchHost peer;
    ASSERT_EQ(peer.host.request(beginMessage(1)), okReply);
    peer.sendImage(1, png);
    peer.expectRefusal(imageMessage(2, png.size()), unexpectedImage);
}

TEST(ImageStart, FiveFullImagesFillTheBatchAndTheSixthIsRefused) {
    BatchHost peer;
    // At the default piece of 98,304 bytes each image takes 171 chunks, the last of 65,536 bytes.
    const std::string full = pngOfSize(16'777'216);
    // Six are announced, so the sixth is due by count and order and only the size limit can refuse
    // it.
    ASSERT_EQ(peer.host.request(beginMessage(6)), okReply);
    for (int index = 1; index <= 5; ++index) {
        peer.sendImage(index, full);
        // An ASSERT inside sendImage returns from that function only, so the loop has to stop
        // itself.
        if (::testing::Test::HasFatalFailure()) return;
    }
    for (const auto& name : imageNamesIn(peer.receiving(), 5))
        EXPECT_EQ(std::filesystem::file_size(peer.receiving() / name), 16'777'216u) << name;
    // 5 x 16 MiB is exactly the batch limit: whatever its size, a sixth does not fit.
    peer.expectRefusal(imageMessage(6, 33), outOfLimits);
}

}  // namespace
}  // namespace lumensnap::testing
