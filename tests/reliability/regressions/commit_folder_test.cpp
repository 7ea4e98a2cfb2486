// "commit" works on the receiving folder it renamed: when that name was swapped for a link
// or for a folder another user controls, the proofs, the clipboard and the completion record
// must not reach into it.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "tests/host/transfer/png_fixture.h"
#include "tests/reliability/support/batch_script.h"
#include "tests/reliability/support/loop_host.h"
#include "tests/support/host_process.h"
#include "tests/support/stored_images.h"

namespace lumensnap::reliability {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string batchID = "0f8fad5b-d9cb-469f-a165-70867728950e";
const json unavailable = {{"ok", false},
                          {"error", "A completed PNG is unavailable; clipboard unchanged."}};

class CommitFolder : public ::testing::Test {
  protected:
    // Stores one image, then lets the test change the receiving folder before "commit".
    json commitAfter(const std::function<void(const fs::path&)>& change) {
        LoopHost host(home.path());
        const auto messages = batchMessages(batchID, {testing::encodePNG({4, 3})});
        for (std::size_t i = 0; i + 1 < messages.size(); ++i)
            EXPECT_EQ(host.request(messages[i]), json({{"ok", true}}));
        change(home.cacheRoot() / ("partial-" + batchID));
        const auto reply = host.request(messages.back());
        clipboardItems = host.clipboard.items.size();
        host.finish();
        return reply.value_or(json());
    }

    testing::TemporaryHome home;
    testing::TemporaryHome elsewhere;
    std::size_t clipboardItems = 0;
};

TEST_F(CommitFolder, ALinkInPlaceOfTheReceivingFolderIsNotFollowed) {
    // Named as a batch folder, so that its image's name can be told.
    const fs::path copy = elsewhere.path() / ("partial-" + batchID);
    EXPECT_EQ(commitAfter([&](const fs::path& receiving) {
                  fs::rename(receiving, copy);
                  fs::create_directory_symlink(copy, receiving);
              }),
              unavailable);
    EXPECT_FALSE(fs::exists(copy / "complete.json"));
    EXPECT_TRUE(fs::exists(copy / testing::imageNameIn(copy, 1)));
    EXPECT_EQ(clipboardItems, 0u);
}

TEST_F(CommitFolder, AFolderOfAnotherUserIsNotWrittenInto) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to change owners";
    fs::path moved;
    EXPECT_EQ(commitAfter([&](const fs::path& receiving) {
                  ASSERT_EQ(::lchown(receiving.c_str(), 65534, 65534), 0);
                  moved = receiving.parent_path() / ("batch-" + batchID);
              }),
              unavailable);
    // Refused for cleanup as well: it stays, holding only the image it held.
    EXPECT_FALSE(fs::exists(moved / "complete.json"));
    EXPECT_EQ(clipboardItems, 0u);
}

}  // namespace
}  // namespace lumensnap::reliability
