// "commit" through the built host in a Wayland session (a headless sway
// started by the test), checked afterwards by wl-paste as any Wayland
// application would see the clipboard, and by xclip on sway's Xwayland.
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/host/clipboard/clipboard_probe.h"
#include "tests/host/clipboard/headless_sway.h"
#include "tests/host/transfer/png_fixture.h"
#include "tests/process/commit/host_commit.h"
#include "tests/support/host_process.h"
#include "tests/support/stored_images.h"

namespace lumensnap::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class WaylandCommitProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "starts sway as uid 65534, which needs root";
        if (!HeadlessSway::available()) GTEST_SKIP() << "needs sway, wl-clipboard and Xwayland";
        sway.emplace();
        session = {"WAYLAND_DISPLAY=" + sway->waylandDisplay(),
                   "XDG_RUNTIME_DIR=" + sway->runtimeDir().string(), "DISPLAY=" + sway->xDisplay()};
    }
    void TearDown() override {
        if (!sway) return;
        for (const pid_t holder : holders()) reaper.remember(holder);
    }

    json commit(const fs::path& home, int n, const std::vector<std::string>& pngs) {
        // The host sees only this session: DISPLAY is sway's Xwayland.
        return commitThroughHost(home, numberedBatchID(n), pngs, session, false);
    }
    std::vector<pid_t> holders() const { return holderProcesses(session[1]); }

    ProcessReaper reaper;
    std::optional<HeadlessSway> sway;
    std::vector<std::string> session;
};

TEST_F(WaylandCommitProcess, ThreeImagesStayOnTheClipboardInOrderAfterTheHostEnds) {
    TemporaryHome home;
    const std::vector<std::string> pngs = {encodePNG({64, 48}), encodePNG({7, 5, 16, 6}),
                                           encodePNG({3, 200, 8, 0})};
    const json reply = commit(home.path(), 1, pngs);
    const fs::path batch = home.cacheRoot() / ("batch-" + numberedBatchID(1));
    const auto names = imageNamesIn(batch, 3);
    EXPECT_EQ(reply["order"], json(names));
    ASSERT_EQ(holders().size(), 1u);
    const pid_t first = holders()[0];

    const std::string uris = "file://" + (batch / names[0]).string() + "\r\n" + "file://" +
                             (batch / names[1]).string() + "\r\n" + "file://" +
                             (batch / names[2]).string() + "\r\n";
    EXPECT_EQ(wlPaste("text/uri-list"), uris);
    EXPECT_EQ(sway->xclipRead("text/uri-list"), uris);

    // A second commit replaces the first holder: one holder is left.
    ASSERT_EQ(commit(home.path(), 2, {pngs[0]})["ok"], true);
    EXPECT_TRUE(processEnded(first));
    EXPECT_EQ(holders().size(), 1u);
    const pid_t second = holders()[0];
    const fs::path secondBatch = home.cacheRoot() / ("batch-" + numberedBatchID(2));
    EXPECT_EQ(wlPaste("text/uri-list"),
              "file://" + (secondBatch / imageNameIn(secondBatch, 1)).string() + "\r\n");

    // Copying anything else ends it.
    WlCopyOffer text("something else");
    EXPECT_TRUE(processEnded(second));
    EXPECT_EQ(holders(), std::vector<pid_t>{});
}

TEST_F(WaylandCommitProcess, AClipboardManagerTakingOverLosesNoCommit) {
    ClipboardManager manager("wayland");
    TemporaryHome home;
    const std::string png = encodePNG({3, 3});
    for (int i = 0; i < 50; ++i) {
        const json reply = commit(home.path(), i, {png});
        ASSERT_EQ(reply["ok"], true) << "commit " << i << ": " << reply.dump();
        // Whoever serves the clipboard now, what it offers is still there.
        const auto uris = wlPaste("text/uri-list");
        ASSERT_TRUE(uris) << "commit " << i;
        const auto files = filesOfURIList(*uris);
        ASSERT_EQ(files.size(), 1u) << *uris;
        EXPECT_TRUE(fs::exists(files[0])) << files[0];
    }
    // The manager took over each time: nothing of ours is left running.
    for (int wait = 0; wait < 200 && !holders().empty(); ++wait) ::usleep(10'000);
    EXPECT_EQ(holders(), std::vector<pid_t>{});
}

}  // namespace
}  // namespace lumensnap::testing
