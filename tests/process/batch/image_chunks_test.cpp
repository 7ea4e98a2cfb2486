// "chunk" and "endImage": the bytes of each image, their checks, and the
// private files they become.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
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

constexpr const char* badChunk = "Invalid or out-of-order PNG chunk.";
constexpr const char* incomplete = "PNG transfer is incomplete.";

std::vector<std::string> entriesOf(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A batch of one image of this size, begun and announced.
void announce(BatchHost& peer, std::size_t bytes) {
    ASSERT_EQ(peer.host.request(beginMessage(1)), okReply);
    ASSERT_EQ(peer.host.request(imageMessage(1, bytes)), okReply);
}

TEST(ImageChunks, AnImageOf100BytesArrivesInOneChunkOrInSeveral) {
    const std::string png = pngOfSize(100);
    for (std::size_t piece : {100u, 40u}) {
        SCOPED_TRACE(piece);
        BatchHost peer;
        ASSERT_EQ(peer.host.request(beginMessage(1)), okReply);
        peer.sendImage(1, png, piece);
        const auto name = imageNameIn(peer.receiving(), 1);
        EXPECT_EQ(readFile(peer.receiving() / name), png);
        EXPECT_EQ(modeOf(peer.receiving() / name), 0600u);
        EXPECT_EQ(entriesOf(peer.receiving()), std::vector<std::string>{name});
    }
}

TEST(ImageChunks, ThreeImagesAreStoredInOrderAsPrivateCopies) {
    const std::vector<std::string> pngs{encodePNG({64, 48, 8, 2}), pngOfSize(250'000),
                                        encodePNG({7, 5, 16, 6, true})};
    BatchHost peer;
    ASSERT_EQ(peer.host.request(beginMessage(3)), okReply);
    for (int index = 1; index <= 3; ++index) peer.sendImage(index, pngs[index - 1], 5'000);
    // Listed in the order of their names, which is the batch's order.
    const auto names = imageNamesIn(peer.receiving(), 3);
    EXPECT_EQ(entriesOf(peer.receiving()), names);
    for (int index = 1; index <= 3; ++index) {
        const auto file = peer.receiving() / names[index - 1];
        EXPECT_EQ(readFile(file), pngs[index - 1]) << file;
        EXPECT_EQ(modeOf(file), 0600u) << file;
    }
}

// The batch's start, in the local time of the host's zone, names every image of the batch: it
// is taken once, at "begin", so an image stored seconds later carries the same time.
TEST(ImageChunks, EveryImageCarriesTheBatchsStartInLocalTime) {
    const std::string zone = "JST-9";  // nine hours ahead of UTC: never the machine's own time
    const auto localTimeIn = [&](std::time_t when) {
        const char* saved = std::getenv("TZ");
        const bool wasSet = saved != nullptr;
        const std::string original = wasSet ? saved : "";
        ::setenv("TZ", zone.c_str(), 1);
        const auto local = host::localTimeAt(when);
        if (wasSet)
            ::setenv("TZ", original.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
        return local;
    };
    const std::string png = pngOfSize(100);
    BatchHost peer(std::nullopt, {"TZ=" + zone});
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(peer.host.request(beginMessage(2)), okReply);
    const std::time_t after = std::time(nullptr);
    ::sleep(1);
    peer.sendImage(1, png);
    ::sleep(1);
    peer.sendImage(2, png);

    const auto stored = entriesOf(peer.receiving());
    std::vector<std::vector<std::string>> possible;
    for (std::time_t when = before; when <= after; ++when)
        possible.push_back({host::imageFileName(localTimeIn(when), sampleBatch, 1),
                            host::imageFileName(localTimeIn(when), sampleBatch, 2)});
    EXPECT_NE(std::find(possible.begin(), possible.end(), stored), possible.end())
        << ::testing::PrintToString(stored) << " were not begun between " << before << " and "
        << after;
}

TEST(ImageChunks, OffsetsMustFollowWithoutGapOrRepeat) {
    const std::string png = pngOfSize(100);
    const auto piece = [&](std::size_t from, std::size_t length) {
        return base64(png.substr(from, length));
    };
    struct Case {
        const char* name;
        std::vector<nlohmann::json> accepted;
        nlohmann::json refused;
    };
    const std::vector<Case> cases{
        {"a repeated chunk",
         {chunkMessage(1, 0, piece(0, 40)), chunkMessage(1, 40, piece(40, 40))},
         chunkMessage(1, 40, piece(40, 40))},
        {"a gap", {chunkMessage(1, 0, piece(0, 40))}, chunkMessage(1, 50, piece(50, 40))},
        {"a first chunk past offset 0", {}, chunkMessage(1, 1, piece(1, 40))},
        {"another image's index", {}, chunkMessage(2, 0, piece(0, 40))},
        {"bytes past the announced size, though the first ones fit",
         {chunkMessage(1, 0, piece(0, 90))},
         chunkMessage(1, 90, base64(png.substr(90) + "0123456789"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BatchHost peer;
        announce(peer, png.size());
        for (const auto& message : c.accepted) ASSERT_EQ(peer.host.request(message), okReply);
        peer.expectRefusal(c.refused, badChunk);
    }
}

TEST(ImageChunks, DataIsOneTo131072CharactersOfStrictBase64) {
    const std::string png = pngOfSize(300'000);
    const std::string full = base64(png.substr(0, 98'304));
    ASSERT_EQ(full.size(), 131'072u);
    {
        BatchHost peer;
        announce(peer, png.size());
        EXPECT_EQ(peer.host.request(chunkMessage(1, 0, full)), okReply);
    }
    const std::vector<std::pair<const char*, nlohmann::json>> refused{
        {"131,073 characters", full + "A"},
        {"131,076 characters of sound base64", base64(png.substr(0, 98'307))},
        {"empty", ""},
        {"a line break inside", full.substr(0, 40) + "\n" + full.substr(40, 39)},
        {"a line break at the end", full.substr(0, 40) + "\r\n"},
        {"a space inside", full.substr(0, 20) + " " + full.substr(20, 19)},
        {"unpadded", full.substr(0, 42)},
        {"the URL-safe alphabet", "-_-_"},
        {"padding in the middle", base64(png.substr(0, 1)) + base64(png.substr(1, 2))},
        {"not a string", 1234},
        {"null", nullptr},
    };
    for (const auto& [name, data] : refused) {
        SCOPED_TRACE(name);
        BatchHost peer;
        announce(peer, png.size());
        peer.expectRefusal(chunkMessage(1, 0, data), badChunk);
    }
}

TEST(ImageChunks, NoChunkWithoutAnImageInProgress) {
    const std::string png = encodePNG({4, 4, 8, 2});
    {
        BatchHost peer;
        ASSERT_EQ(peer.host.request(beginMessage(2)), okReply);
        peer.expectRefusal(chunkMessage(1, 0, base64(png)), badChunk);
    }
    {
        BatchHost peer;
        ASSERT_EQ(peer.host.request(beginMessage(2)), okReply);
        peer.sendImage(1, png);
        peer.expectRefusal(chunkMessage(1, png.size(), "AAAA"), badChunk);
    }
}

TEST(ImageChunks, EndImageNeedsEveryAnnouncedByte) {
    const std::string png = pngOfSize(100);
    {
        BatchHost peer;
        announce(peer, png.size());
        peer.sendChunks(1, png.substr(0, 99), 99);
        peer.expectRefusal(endImageMessage(1), incomplete);
    }
    {
        BatchHost peer;
        announce(peer, png.size());
        peer.sendChunks(1, png, 100);
        peer.expectRefusal(endImageMessage(2), incomplete);
    }
    {
        BatchHost peer;
        ASSERT_EQ(peer.host.request(beginMessage(2)), okReply);
        peer.expectRefusal(endImageMessage(1), incomplete);
    }
    {
        BatchHost peer;
        peer.expectRefusal(endImageMessage(1), incomplete);
    }
    {
        // Sent twice: the first stored the image, so none is in progress.
        BatchHost peer;
        ASSERT_EQ(peer.host.request(beginMessage(2)), okReply);
        peer.sendImage(1, png);
        peer.expectRefusal(endImageMessage(1), incomplete);
    }
}

TEST(ImageChunks, AnImageThatIsNoSoundPNGNeverReachesTheDisk) {
    std::string undecodable = encodePNG({40, 30, 8, 2});
    const auto idat = chunkOffset(undecodable, "IDAT");
    std::string data = undecodable.substr(idat + 8, chunkLength(undecodable, idat));
    data.back() ^= 1;  // the Adler-32
    replaceChunkData(undecodable, idat, data);

    const std::vector<std::tuple<const char*, std::string, const char*>> cases{
        {"not a PNG", std::string(100, 'x'), "PNG signature, dimensions or size is invalid."},
        {"too wide", encodePNG({16'385, 1, 8, 0}), "PNG signature, dimensions or size is invalid."},
        {"damaged image data", undecodable, "PNG pixel decoding failed."},
    };
    for (const auto& [name, bytes, text] : cases) {
        SCOPED_TRACE(name);
        BatchHost peer;
        announce(peer, bytes.size());
        peer.sendChunks(1, bytes, 64);
        peer.expectRefusal(endImageMessage(1), text);
    }
}

// A second image: the first one's name tells the test the names of the batch.
TEST(ImageChunks, AFileAlreadyUnderTheImageNameIsACollision) {
    const std::string png = encodePNG({4, 4, 8, 2});
    BatchHost peer;
    ASSERT_EQ(peer.host.request(beginMessage(2)), okReply);
    peer.sendImage(1, png);
    ASSERT_EQ(peer.host.request(imageMessage(2, png.size())), okReply);
    peer.sendChunks(2, png, png.size());
    const auto names = imageNamesIn(peer.receiving(), 2);
    std::ofstream(peer.receiving() / names[1]) << "planted";
    // A name the host never writes keeps the folder from being removed, so it can be looked at.
    std::ofstream(peer.receiving() / "keep.txt") << "";
    EXPECT_EQ(peer.host.request(endImageMessage(2)), refusal("PNG filename collision."));
    EXPECT_EQ(peer.host.wait(), 0);
    EXPECT_EQ(readFile(peer.receiving() / names[1]), "planted");
    std::vector<std::string> left{names[0], names[1], "keep.txt"};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(entriesOf(peer.receiving()), left);
}

// Whatever a host that writes as the chunks arrive has written under the temporary name is
// all there: an attack after the last chunk meets the whole file.
void awaitTemporaryFile(const std::filesystem::path& temporary, std::size_t bytes) {
    std::error_code error;
    if (!std::filesystem::exists(temporary, error)) return;
    for (int waited = 0; waited < 500 && std::filesystem::file_size(temporary, error) < bytes;
         ++waited)
        ::usleep(10'000);
}

// Between the last chunk and "endImage", someone with the user's rights tampers with the
// temporary name (position 0, "000.png" in the reference): the host stores only the very file it
// wrote, holding the bytes it proved, or refuses and leaves what was planted as it is. The
// second image is the one attacked, so that the first one's name gives the temporary name.
TEST(ImageChunks, OnlyTheFileWrittenWithTheProvedBytesIsStored) {
    namespace fs = std::filesystem;
    const std::string png = pngOfSize(3'000);
    TemporaryHome outside;
    const fs::path victim = outside.path() / "victim";
    std::ofstream(victim) << "victim";
    const auto overwrite = [](const fs::path& path, const std::string& bytes) {
        // Through its name, as another program would, without truncating first.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), std::ssize(bytes));
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
        ::close(fd);
    };
    const struct {
        const char* name;
        std::function<void(const fs::path&)> attack;
        fs::file_type planted;  // what stays under the name; none when the batch is removed
    } cases[] = {
        {"overwritten with 7 bytes", [&](const fs::path& p) { overwrite(p, "7 bytes"); },
         fs::file_type::none},
        {"overwritten with as many other bytes",
         [&](const fs::path& p) { overwrite(p, std::string(png.size(), 'x')); },
         fs::file_type::none},
        {"a symbolic link",
         [&](const fs::path& p) {
             fs::remove(p);
             fs::create_symlink(victim, p);
         },
         fs::file_type::symlink},
        {"a FIFO",
         [](const fs::path& p) {
             fs::remove(p);
             ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
         },
         fs::file_type::fifo},
        {"a folder",
         [](const fs::path& p) {
             fs::remove(p);
             fs::create_directory(p);
         },
         fs::file_type::directory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BatchHost peer;
        ASSERT_EQ(peer.host.request(beginMessage(2)), okReply);
        peer.sendImage(1, png);
        ASSERT_EQ(peer.host.request(imageMessage(2, png.size())), okReply);
        peer.sendChunks(2, png, 1'000);
        const auto temporary =
            peer.receiving() / imageNameIn(peer.receiving(), host::temporaryImagePosition);
        const auto second = peer.receiving() / imageNameIn(peer.receiving(), 2);
        awaitTemporaryFile(temporary, png.size());
        c.attack(temporary);
        EXPECT_EQ(peer.host.request(endImageMessage(2)), refusal("Could not save private PNG."));
        EXPECT_EQ(peer.host.wait(), 0);
        EXPECT_FALSE(fs::exists(fs::symlink_status(second)));
        // A batch holding only the host's own kind of files is removed; one holding something
        // planted is left whole, with the planted item as it was.
        EXPECT_EQ(fs::symlink_status(temporary).type(),
                  c.planted == fs::file_type::none ? fs::file_type::not_found : c.planted);
        EXPECT_EQ(fs::exists(peer.receiving()), c.planted != fs::file_type::none);
        EXPECT_EQ(readFile(victim), "victim");
    }
}

// The receiving folder made read-only before "endImage": nothing can be stored, and since
// nothing was written before the image was proved, the abandoned batch goes whole.
TEST(ImageChunks, AReadOnlyReceivingFolderIsRefusedAndLeavesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs the host as uid 65534, which needs root";
    const std::string png = pngOfSize(3'000);
    BatchHost peer(unprivilegedUser);
    announce(peer, png.size());
    peer.sendChunks(1, png, 1'000);
    ASSERT_EQ(::chmod(peer.receiving().c_str(), 0500), 0);
    EXPECT_EQ(peer.host.request(endImageMessage(1)), refusal("Could not save private PNG."));
    EXPECT_EQ(peer.host.wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(peer.receiving()));
}

TEST(ImageChunks, AFailedWriteLeavesNoFileBehind) {
    const std::string png = pngOfSize(3'000);
    TemporaryHome home;
    // The host inherits a file size limit of 1,000 bytes and ignores SIGXFSZ,
    // so writing the image fails part-way, as on a full disk.
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &original), 0);
    const rlimit small{1'000, original.rlim_max};
    ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    HostProcess host(hostIn(home.path()));
    ::setrlimit(RLIMIT_FSIZE, &original);
    ::signal(SIGXFSZ, SIG_DFL);

    const auto receiving = home.cacheRoot() / ("partial-" + sampleBatch);
    ASSERT_EQ(host.request(beginMessage(1)), okReply);
    ASSERT_EQ(host.request(imageMessage(1, png.size())), okReply);
    ASSERT_EQ(host.request(chunkMessage(1, 0, base64(png))), okReply);
    // A name the host never writes keeps the folder from being removed, so it can be looked at.
    std::ofstream(receiving / "keep.txt") << "";
    EXPECT_EQ(host.request(endImageMessage(1)), refusal("Could not save private PNG."));
    EXPECT_EQ(host.wait(), 0);
    EXPECT_EQ(entriesOf(receiving), std::vector<std::string>{"keep.txt"});
}

}  // namespace
}  // namespace lumensnap::testing
