// "commit" through the built host under a real X server, checked afterwards
// by xclip as any other application would see the clipboard.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/clipboard/x11/x_connection.h"
#include "tests/host/clipboard/clipboard_probe.h"
#include "tests/host/transfer/png_fixture.h"
#include "tests/process/commit/host_commit.h"
#include "tests/support/host_process.h"
#include "tests/support/stored_images.h"

namespace lumensnap::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string batchID = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string incomplete = "Batch is incomplete; clipboard unchanged.";
const std::string unavailable = "A completed PNG is unavailable; clipboard unchanged.";
const std::string finalWrite =
    "Final clipboard write failed. Previous clipboard cannot be restored. Download PNGs instead.";
const json commitMessage = {{"op", "commit"}, {"v", 1}};
const json okReply = {{"ok", true}};

json refusal(const std::string& text) {
    return {{"ok", false}, {"error", text}};
}

const std::vector<PngImage> images = {{64, 48}, {7, 5, 16, 6}, {3, 200, 8, 0}};

std::vector<std::string> encodedImages() {
    std::vector<std::string> pngs;
    for (const auto& image : images) pngs.push_back(encodePNG(image));
    return pngs;
}

std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A home whose path holds a space, "%", "#" and UTF-8, set up like TemporaryHome.
class OddHome {
  public:
    OddHome() {
        char pattern[] = "/tmp/lumensnap odd 100% #\xC3\xBC-XXXXXX";
        if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
        path = pattern;
        fs::create_directories(lumensnap::testing::cacheBaseIn(path));
        for (auto folder = lumensnap::testing::cacheBaseIn(path); folder != path.parent_path();
             folder = folder.parent_path())
            ::chmod(folder.c_str(), 0755);
    }
    ~OddHome() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

class CommitProcess : public ::testing::Test {
  public:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (tests/with-display)";
        serverKeptUp.emplace();
    }

    std::unique_ptr<HostProcess> startHost(const fs::path& home, bool display = true) {
        HostProcess::Options options;
        options.home = home;
        options.keepDisplay = display;
        return std::make_unique<HostProcess>(options);
    }

    // "image", the bytes in chunks, "endImage"; every reply must be ok.
    void sendImage(HostProcess& host, int index, const std::string& png, bool finish = true) {
        ASSERT_EQ(host.request({{"op", "image"},
                                {"v", 1},
                                {"index", index},
                                {"bytes", png.size()},
                                {"mime", "image/png"}}),
                  okReply);
        const std::size_t piece = finish ? 60 : png.size() / 2;
        for (std::size_t offset = 0; offset < (finish ? png.size() : piece); offset += piece)
            ASSERT_EQ(host.request({{"op", "chunk"},
                                    {"v", 1},
                                    {"index", index},
                                    {"offset", offset},
                                    {"data", base64(std::string_view(png).substr(offset, piece))}}),
                      okReply);
        if (finish) {
            ASSERT_EQ(host.request({{"op", "endImage"}, {"v", 1}, {"index", index}}), okReply);
        }
    }

    // "begin" with count, then the first images in full.
    void sendBatch(HostProcess& host, int count, const std::vector<std::string>& pngs) {
        ASSERT_EQ(host.request({{"op", "begin"}, {"v", 1}, {"batch", batchID}, {"count", count}}),
                  okReply);
        for (std::size_t i = 0; i < pngs.size(); ++i) sendImage(host, int(i) + 1, pngs[i]);
    }

    // The holder now serving the clipboard, remembered so the test ends it.
    pid_t holder() {
        const auto pid = clipboardOwnerPID();
        EXPECT_TRUE(pid);
        if (!pid) return -1;
        reaper.remember(*pid);
        return *pid;
    }

    std::optional<ServerKeeper> serverKeptUp;
    ProcessReaper reaper;
};

TEST_F(CommitProcess, ThreeImagesStayOnTheClipboardInOrderAfterTheHostEnds) {
    TemporaryHome home;
    const auto pngs = encodedImages();
    auto host = startHost(home.path());
    sendBatch(*host, 3, pngs);
    const json reply = host->request(commitMessage);
    const fs::path batch = home.cacheRoot() / ("batch-" + batchID);
    const auto names = imageNamesIn(batch, 3);
    const json expected = {
        {"ok", true},
        {"count", 3},
        {"order", names},
        {"dimensions", {{64, 48}, {7, 5}, {3, 200}}},
        {"bytes", pngs[0].size() + pngs[1].size() + pngs[2].size()},
    };
    EXPECT_EQ(reply, expected);
    const pid_t holderPID = holder();
    EXPECT_EQ(host->wait(), 0);

    // The home of a TemporaryHome and the names need no percent-encoding.
    const std::string uris = "file://" + (batch / names[0]).string() + "\r\n" + "file://" +
                             (batch / names[1]).string() + "\r\n" + "file://" +
                             (batch / names[2]).string() + "\r\n";
    EXPECT_EQ(xclipRead("text/uri-list"), uris);
    const auto targets = xclipRead("TARGETS");
    ASSERT_TRUE(targets);
    for (const char* target :
         {"TARGETS", "TIMESTAMP", "MULTIPLE", "text/uri-list", "x-special/gnome-copied-files",
          "UTF8_STRING", "text/plain;charset=utf-8"})
        EXPECT_NE(targets->find(std::string(target) + "\n"), std::string::npos) << target;
    const auto copied = xclipRead("x-special/gnome-copied-files");
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->substr(0, 5), "copy\n");
    EXPECT_EQ(xclipRead("UTF8_STRING"), (batch / names[0]).string() + "\n" +
                                            (batch / names[1]).string() + "\n" +
                                            (batch / names[2]).string());

    EXPECT_FALSE(fs::exists(home.cacheRoot() / ("partial-" + batchID)));
    std::vector<std::string> entries{names[0], names[1], names[2], "complete.json"};
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entriesOf(batch), entries);
    EXPECT_EQ(readFile(batch / names[1]), pngs[1]);
    EXPECT_EQ(json::parse(readFile(batch / "complete.json")), expected);
    EXPECT_EQ(modeOf(batch / "complete.json"), 0600u);

    // The holder keeps nothing of the cache: the next host locks the storage at once.
    for (const auto& target : openDescriptors(holderPID))
        EXPECT_EQ(target.find(home.path().string()), std::string::npos) << target;
    auto next = startHost(home.path());
    EXPECT_EQ(next->request(commitMessage), refusal(incomplete));
    EXPECT_EQ(next->wait(), 0);
    EXPECT_EQ(xclipRead("text/uri-list"), uris);

    // Copying anything else ends the holder.
    XclipOffer text("something else");
    EXPECT_TRUE(processEnded(holderPID));
    EXPECT_EQ(xclipRead("UTF8_STRING"), "something else");
}

TEST_F(CommitProcess, AHomeWithSpacesPercentHashAndUTF8SurvivesTheRoundTrip) {
    OddHome home;
    auto host = startHost(home.path);
    sendBatch(*host, 1, {encodePNG({5, 6})});
    const auto reply = host->request(commitMessage);
    const auto image = imageNameIn(cacheRootIn(home.path) / ("batch-" + batchID), 1);
    EXPECT_EQ(reply["order"], json({image}));
    holder();
    EXPECT_EQ(host->wait(), 0);
    const std::string name = home.path.filename().string();
    const std::string suffix = name.substr(name.size() - 6);  // what mkdtemp chose
    EXPECT_EQ(
        xclipRead("text/uri-list"),
        "file:///tmp/lumensnap%20odd%20100%25%20%23%C3%BC-" + suffix + "/" +
            lumensnap::testing::cacheRootIn(home.path).lexically_relative(home.path).string() +
            "/batch-" + batchID + "/" + image + "\r\n");
}

TEST_F(CommitProcess, RefusalsBeforeTheClipboardLeaveItAsItWas) {
    struct Case {
        const char* name;
        std::string text;
        void (*prepare)(CommitProcess&, HostProcess&, const fs::path& root);
    };
    const Case cases[] = {
        {"one image of two", incomplete,
         [](CommitProcess& test, HostProcess& host, const fs::path&) {
             test.sendBatch(host, 2, {encodePNG({4, 4})});
         }},
        {"an image still receiving", incomplete,
         [](CommitProcess& test, HostProcess& host, const fs::path&) {
             test.sendBatch(host, 2, {encodePNG({4, 4})});
             test.sendImage(host, 2, encodePNG({40, 40}), false);
         }},
        {"a stored image replaced by a symbolic link", unavailable,
         [](CommitProcess& test, HostProcess& host, const fs::path& root) {
             test.sendBatch(host, 1, {encodePNG({4, 4})});
             const auto receiving = root / ("partial-" + batchID);
             const auto file = receiving / imageNameIn(receiving, 1);
             std::ofstream(root.parent_path() / "elsewhere.png") << encodePNG({4, 4});
             fs::remove(file);
             fs::create_symlink(root.parent_path() / "elsewhere.png", file);
         }},
        {"a stored image emptied", unavailable,
         [](CommitProcess& test, HostProcess& host, const fs::path& root) {
             test.sendBatch(host, 1, {encodePNG({4, 4})});
             const auto receiving = root / ("partial-" + batchID);
             fs::resize_file(receiving / imageNameIn(receiving, 1), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XclipOffer previous(std::string("copied before: ") + c.name);
        TemporaryHome home;
        auto host = startHost(home.path());
        c.prepare(*this, *host, home.cacheRoot());
        EXPECT_EQ(host->request(commitMessage), refusal(c.text));
        EXPECT_EQ(host->wait(), 0);
        EXPECT_EQ(xclipRead("UTF8_STRING"), std::string("copied before: ") + c.name);
        EXPECT_FALSE(processEnded(previous.pid(), std::chrono::milliseconds(0)));
    }
}

TEST_F(CommitProcess, ASecondCommitIsRefusedAndChangesNothing) {
    TemporaryHome home;
    auto host = startHost(home.path());
    sendBatch(*host, 2, {encodePNG({4, 4}), encodePNG({8, 8})});
    ASSERT_EQ(host->request(commitMessage)["count"], 2);
    const pid_t holderPID = holder();
    const auto uris = xclipRead("text/uri-list");
    const fs::path batch = home.cacheRoot() / ("batch-" + batchID);
    const auto record = readFile(batch / "complete.json");

    EXPECT_EQ(host->request(commitMessage), refusal("A committed host session cannot be reused."));
    EXPECT_EQ(host->wait(), 0);
    EXPECT_EQ(xclipRead("text/uri-list"), uris);
    EXPECT_EQ(clipboardOwnerPID(), holderPID);
    auto entries = imageNamesIn(batch, 2);
    entries.push_back("complete.json");
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entriesOf(batch), entries);
    EXPECT_EQ(readFile(batch / "complete.json"), record);
}

TEST_F(CommitProcess, WithoutADisplayTheWriteFailsAndTheBatchIsRemoved) {
    XclipOffer previous("copied before");
    TemporaryHome home;
    auto host = startHost(home.path(), false);
    sendBatch(*host, 2, {encodePNG({4, 4}), encodePNG({8, 8})});
    EXPECT_EQ(host->request(commitMessage), refusal(finalWrite));
    EXPECT_EQ(host->readReply(), std::nullopt);
    EXPECT_EQ(host->wait(), 0);
    EXPECT_EQ(entriesOf(home.cacheRoot()), std::vector<std::string>{".lock"});
    // Without a display this host never reached the clipboard.
    EXPECT_EQ(xclipRead("UTF8_STRING"), "copied before");
}

TEST_F(CommitProcess, TheHolderKeepsNoneOfTheHostsBuffers) {
    // The holder after a tiny image, and after the largest image a batch may
    // hold: its resident memory must not carry the image along.
    long resident[2] = {};
    const std::string pngs[2] = {encodePNG({2, 2}), pngOfSize(16 * 1024 * 1024)};
    for (int i = 0; i < 2; ++i) {
        TemporaryHome home;
        ASSERT_EQ(commitThroughHost(home.path(), numberedBatchID(i), {pngs[i]})["ok"], true);
        const pid_t pid = holder();
        resident[i] = residentKiB(pid);
        ASSERT_GT(resident[i], 0);
    }
    RecordProperty("holder_rss_kib_tiny", std::to_string(resident[0]));
    RecordProperty("holder_rss_kib_16mib", std::to_string(resident[1]));
    EXPECT_LE(std::abs(resident[1] - resident[0]), 4 * 1024)
        << "tiny image: " << resident[0] << " KiB, 16 MiB image: " << resident[1] << " KiB";
}

TEST_F(CommitProcess, AClipboardManagerTakingOverLosesNoCommit) {
    const std::string display = std::string("DISPLAY=") + std::getenv("DISPLAY");
    ClipboardManager manager("x11");
    TemporaryHome home;
    const std::string png = encodePNG({3, 3});
    for (int i = 0; i < 50; ++i) {
        const json reply = commitThroughHost(home.path(), numberedBatchID(i), {png});
        ASSERT_EQ(reply["ok"], true) << "commit " << i << ": " << reply.dump();
        // Whoever serves the clipboard now, what it offers is still there.
        const auto uris = xclipRead("text/uri-list");
        ASSERT_TRUE(uris) << "commit " << i;
        const auto files = filesOfURIList(*uris);
        ASSERT_EQ(files.size(), 1u) << *uris;
        EXPECT_TRUE(fs::exists(files[0])) << files[0];
    }
    // The manager took over each time: nothing of ours is left running.
    for (int wait = 0; wait < 200 && !holderProcesses(display).empty(); ++wait) ::usleep(10'000);
    EXPECT_EQ(holderProcesses(display), std::vector<pid_t>{});
}

// A host killed during "commit" while the X server answers nothing: its holder
// has the same deadline to connect as every other wait, and ends.
TEST_F(CommitProcess, AHolderOfAKilledHostGivesUpOnAServerThatNeverAnswers) {
    PrivateServer server;
    const std::string display = "DISPLAY=" + server.display;
    TemporaryHome home;
    HostProcess::Options options;
    options.home = home.path();
    options.keepDisplay = false;
    options.environment = {display};
    HostProcess host(options);
    sendBatch(host, 1, {encodePNG({4, 4})});
    server.freeze();
    host.send(commitMessage);
    // The host's clear gives up first; then a holder has the request and
    // connects: a second socket beside its control socket.
    const auto connecting = [&](pid_t pid) {
        const auto open = openDescriptors(pid);
        return std::count_if(open.begin(), open.end(), [](const std::string& target) {
                   return target.rfind("socket:", 0) == 0;
               }) >= 2;
    };
    std::optional<pid_t> holder;
    for (int wait = 0; wait < 1'500 && !holder; ++wait) {
        for (const pid_t pid : holderProcesses(display)) {
            reaper.remember(pid);
            if (connecting(pid)) holder = pid;
        }
        ::usleep(10'000);
    }
    ASSERT_TRUE(holder) << "no holder connected to the frozen server";
    ::kill(host.pid(), SIGKILL);
    EXPECT_TRUE(processEnded(*holder, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace lumensnap::testing
