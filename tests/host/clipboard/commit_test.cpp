#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "host/clipboard/memory_clipboard.h"
#include "host/common/bridge_error.h"
#include "host/storage/cache_root.h"
#include "host/transfer/transfer.h"
#include "tests/host/transfer/png_fixture.h"
#include "tests/support/host_process.h"
#include "tests/support/stored_images.h"

namespace lumensnap::host {
namespace {

namespace fs = std::filesystem;
using Files = std::vector<fs::path>;

const std::string batchID = "0123abcd-4567-89ef-ABCD-0123456789ab";
const std::string incomplete = "Batch is incomplete; clipboard unchanged.";
const std::string unavailable = "A completed PNG is unavailable; clipboard unchanged.";
const std::string finalWrite =
    "Final clipboard write failed. Previous clipboard cannot be restored. Download PNGs instead.";

// Reads back something other than what was written.
class MisreadingClipboard final : public Clipboard {
  public:
    void clear() override { items.clear(); }
    bool writeFileURLs(const Files& files) override {
        items = files;
        return true;
    }
    Files readFileURLs() override { return Files(items.rbegin(), items.rend()); }
    Files items;
};

// A transfer under a fresh home whose batch of three images has been received
// through its own messages: "begin", then "image", "chunk" and "endImage" for each.
class CommitTest : public ::testing::Test {
  protected:
    void SetUp() override { clipboard.items = previous; }

    std::unique_ptr<Transfer> receivedBatch(Clipboard& target, int images = 3, int count = 3) {
        auto transfer = std::make_unique<Transfer>(openCacheRoot(home.path()), target);
        send(*transfer, {{"op", "begin"}, {"v", 1}, {"batch", batchID}, {"count", count}});
        for (int i = 1; i <= images; ++i) {
            const std::string png = pngOf(i);
            send(*transfer, {{"op", "image"},
                             {"v", 1},
                             {"index", i},
                             {"bytes", png.size()},
                             {"mime", "image/png"}});
            send(*transfer, {{"op", "chunk"},
                             {"v", 1},
                             {"index", i},
                             {"offset", 0},
                             {"data", testing::base64(png)}});
            send(*transfer, {{"op", "endImage"}, {"v", 1}, {"index", i}});
        }
        return transfer;
    }

    // Image i is 10i by 20i pixels.
    static std::string pngOf(int i) { return testing::encodePNG({10u * i, 20u * i}); }
    static std::int64_t bytesOf(int images) {
        std::int64_t bytes = 0;
        for (int i = 1; i <= images; ++i) bytes += std::ssize(pngOf(i));
        return bytes;
    }

    Reply send(Transfer& transfer, const nlohmann::json& json) {
        message = simdjson::padded_string(json.dump());
        return transfer.handle(parser.parse(message).get_object().value());
    }

    Reply commit(Transfer& transfer, const std::string& json = R"({"op":"commit","v":1})") {
        message = simdjson::padded_string(json);
        return transfer.handle(parser.parse(message).get_object().value());
    }

    std::string refusal(Transfer& transfer) {
        try {
            commit(transfer);
        } catch (const BridgeError& error) {
            return error.message;
        }
        return "no refusal";
    }

    fs::path root() const { return home.cacheRoot(); }
    fs::path complete() const { return root() / ("batch-" + batchID); }
    fs::path partial() const { return root() / ("partial-" + batchID); }

    testing::TemporaryHome home;
    const Files previous = {"/somewhere/else.png"};
    MemoryClipboard clipboard;
    simdjson::dom::parser parser;
    simdjson::padded_string message;
};

TEST_F(CommitTest, PutsTheBatchOnTheClipboardAndRecordsIt) {
    auto transfer = receivedBatch(clipboard);
    const Reply reply = commit(*transfer);

    const auto names = testing::imageNamesIn(complete(), 3);
    const Reply expected = {{"ok", true},
                            {"count", 3},
                            {"order", names},
                            {"dimensions", Reply::parse("[[10,20],[20,40],[30,60]]")},
                            {"bytes", bytesOf(3)}};
    EXPECT_EQ(reply, expected);
    EXPECT_EQ(clipboard.items,
              (Files{complete() / names[0], complete() / names[1], complete() / names[2]}));
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_EQ(testing::readFile(complete() / names[2]), pngOf(3));
    EXPECT_EQ(Reply::parse(testing::readFile(complete() / "complete.json")), expected);
    EXPECT_EQ(testing::modeOf(complete() / "complete.json"), 0600u);

    // The complete batch belongs to nobody now: abandoning or a second commit keeps it.
    EXPECT_EQ(refusal(*transfer), "A committed host session cannot be reused.");
    transfer.reset();
    EXPECT_TRUE(fs::exists(complete() / "complete.json"));
    EXPECT_EQ(clipboard.items.size(), 3u);
}

TEST_F(CommitTest, ABatchOfOneGivesOneReference) {
    auto transfer = receivedBatch(clipboard, 1, 1);
    const Reply reply = commit(*transfer);
    const auto name = testing::imageNameIn(complete(), 1);
    EXPECT_EQ(reply["order"], Reply::array({name}));
    EXPECT_EQ(reply["dimensions"], Reply::parse("[[10,20]]"));
    EXPECT_EQ(reply["bytes"], bytesOf(1));
    EXPECT_EQ(clipboard.items, Files{complete() / name});
}

TEST_F(CommitTest, TheClipboardIsPreparedOnceTheLastImageStarts) {
    auto transfer = receivedBatch(clipboard, 2, 3);
    EXPECT_EQ(clipboard.preparations, 0);
    const std::string png = pngOf(3);
    send(*transfer,
         {{"op", "image"}, {"v", 1}, {"index", 3}, {"bytes", png.size()}, {"mime", "image/png"}});
    transfer->settle();
    EXPECT_EQ(clipboard.preparations, 1);
    send(*transfer,
         {{"op", "chunk"}, {"v", 1}, {"index", 3}, {"offset", 0}, {"data", testing::base64(png)}});
    send(*transfer, {{"op", "endImage"}, {"v", 1}, {"index", 3}});
    commit(*transfer);
    EXPECT_EQ(clipboard.preparations, 1);
    EXPECT_EQ(clipboard.items.size(), 3u);
}

TEST_F(CommitTest, AnIncompleteBatchLeavesEverythingAsItWas) {
    for (const bool receiving : {false, true}) {
        SCOPED_TRACE(receiving ? "an image still receiving" : "fewer images than announced");
        auto transfer = receivedBatch(clipboard, 3, 4);
        if (receiving) {
            send(*transfer, {{"op", "image"},
                             {"v", 1},
                             {"index", 4},
                             {"bytes", pngOf(4).size()},
                             {"mime", "image/png"}});
        }
        EXPECT_EQ(refusal(*transfer), incomplete);
        EXPECT_EQ(clipboard.items, previous);
        EXPECT_TRUE(fs::exists(partial() / testing::imageNameIn(partial(), 3)));
        EXPECT_FALSE(fs::exists(complete()));
        transfer.reset();  // abandons the receiving batch
        EXPECT_FALSE(fs::exists(partial()));
    }
    Transfer nothingBegun(openCacheRoot(home.path()), clipboard);
    EXPECT_EQ(refusal(nothingBegun), incomplete);
    EXPECT_EQ(clipboard.items, previous);
}

TEST_F(CommitTest, AWrongMessageIsRefusedFirst) {
    auto transfer = receivedBatch(clipboard);
    for (const char* json : {R"({"op":"commit","v":2})", R"({"op":"commit","v":1,"x":0})"}) {
        try {
            commit(*transfer, json);
            ADD_FAILURE() << json;
        } catch (const BridgeError& error) {
            EXPECT_EQ(error.message, "Unsupported message schema.");
        }
    }
    EXPECT_TRUE(fs::exists(partial()));
    EXPECT_EQ(clipboard.items, previous);
}

TEST_F(CommitTest, AStoredFileThatIsNoLongerOursIsRefusedBeforeTheClipboard) {
    struct Case {
        const char* name;
        void (*spoil)(const fs::path& file, const fs::path& home);
    };
    const Case cases[] = {
        {"replaced by a symbolic link",
         [](const fs::path& file, const fs::path& home) {
             std::ofstream(home / "elsewhere.png") << "png";
             fs::remove(file);
             fs::create_symlink(home / "elsewhere.png", file);
         }},
        {"emptied", [](const fs::path& file, const fs::path&) { fs::resize_file(file, 0); }},
        {"missing", [](const fs::path& file, const fs::path&) { fs::remove(file); }},
        {"a directory",
         [](const fs::path& file, const fs::path&) {
             fs::remove(file);
             fs::create_directory(file);
         }},
        {"another user's",
         [](const fs::path& file, const fs::path&) {
             if (::getuid() == 0)
                 ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
             else
                 fs::remove(file);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto transfer = receivedBatch(clipboard);
        c.spoil(partial() / testing::imageNameIn(partial(), 2), home.path());
        EXPECT_EQ(refusal(*transfer), unavailable);
        EXPECT_EQ(clipboard.items, previous);
        EXPECT_FALSE(fs::exists(complete() / "complete.json"));
        transfer.reset();
        fs::remove_all(complete());
    }
}

TEST_F(CommitTest, AFailedWriteOrReadBackLeavesNothingClaimingTheBatch) {
    clipboard.refuseWrites = true;
    auto refused = receivedBatch(clipboard);
    EXPECT_EQ(refusal(*refused), finalWrite);
    EXPECT_TRUE(clipboard.items.empty());
    refused.reset();  // the renamed batch is still the transfer's to remove
    EXPECT_FALSE(fs::exists(complete()));

    MisreadingClipboard misreading;
    auto misread = receivedBatch(misreading);
    EXPECT_EQ(refusal(*misread), finalWrite);
    EXPECT_TRUE(misreading.items.empty());
    EXPECT_FALSE(fs::exists(complete() / "complete.json"));
}

TEST_F(CommitTest, AnExistingCompleteBatchIsNeverReplaced) {
    auto transfer = receivedBatch(clipboard);
    fs::create_directory(complete());
    EXPECT_THROW(commit(*transfer), std::system_error);
    EXPECT_TRUE(fs::exists(partial() / testing::imageNameIn(partial(), 1)));
    EXPECT_TRUE(fs::is_empty(complete()));
    EXPECT_EQ(clipboard.items, previous);
}

TEST_F(CommitTest, ThePlantedRecordIsNotFollowed) {
    auto transfer = receivedBatch(clipboard);
    const fs::path victim = home.path() / "victim.txt";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, partial() / "complete.json");
    EXPECT_EQ(commit(*transfer)["count"], 3);
    EXPECT_EQ(testing::readFile(victim), "keep");
    EXPECT_TRUE(fs::is_symlink(complete() / "complete.json"));
}

}  // namespace
}  // namespace lumensnap::host
