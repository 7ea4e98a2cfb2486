/*
 * Plays the extension's side of a batch against a host process and checks its answers. The
 * builders make plain JSON messages, which BatchHost sends to the host it runs in its own
 * temporary home. An image goes over as its announcement, its chunks and its end, each answered
 * before the next is sent. A refusal must end the host, so a test gets one per BatchHost.
 */
#include "tests/process/batch/batch_peer.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/host/transfer/png_fixture.h"

namespace lumensnap::testing {

// The fields are JSON values so that a test can send a wrong type, such as a count of "3" or 1.5.
nlohmann::json beginMessage(const nlohmann::json& count, const nlohmann::json& batch) {
    return {{"op", "begin"}, {"v", 1}, {"batch", batch}, {"count", count}};
}

nlohmann::json imageMessage(const nlohmann::json& index, const nlohmann::json& bytes,
                            const nlohmann::json& mime) {
    return {{"op", "image"}, {"v", 1}, {"index", index}, {"bytes", bytes}, {"mime", mime}};
}

nlohmann::json chunkMessage(const nlohmann::json& index, const nlohmann::json& offset,
                            const nlohmann::json& data) {
    return {{"op", "chunk"}, {"v", 1}, {"index", index}, {"offset", offset}, {"data", data}};
}

nlohmann::json endImageMessage(const nlohmann::json& index) {
    return {{"op", "endImage"}, {"v", 1}, {"index", index}};
}

std::filesystem::path makeCacheRoot(const TemporaryHome& home) {
    const auto root = home.cacheRoot();
    std::filesystem::create_directories(root);
    ::chmod(root.parent_path().c_str(), 0700);
    ::chmod(root.c_str(), 0700);
    return root;
}

HostProcess::Options hostIn(const std::filesystem::path& home) {
    HostProcess::Options options;
    options.home = home;
    return options;
}

namespace {

HostProcess::Options hostFor(const TemporaryHome& home, std::optional<uid_t> user,
                             const std::vector<std::string>& environment) {
    auto options = hostIn(home.path());
    // Done before the host starts, since it will run as this user; what a test adds later must be
    // handed over again.
    if (user) handOver(home.path(), *user);
    options.user = user;
    options.environment = environment;
    return options;
}

}  // namespace

// home is declared before host in the class, so its path exists when hostFor reads it.
BatchHost::BatchHost(std::optional<uid_t> user, const std::vector<std::string>& environment)
    : host(hostFor(home, user, environment)) {}

void BatchHost::sendChunks(int index, const std::string& bytes, std::size_t piece) {
    // 100 bytes in pieces of 40 go out at offsets 0, 40 and 80, the last cut to 20 by substr. The
    // piece must be above 0; empty bytes send nothing.
    for (std::size_t offset = 0; offset < bytes.size(); offset += piece) {
        // Written by hand: base64 needs no escaping, and the sanitizer build
        // serialises megabytes of JSON slowly.
        const std::string body = R"({"data":")" +
                                 base64(std::string_view(bytes).substr(offset, piece)) +
                                 R"(","index":)" + std::to_string(index) + R"(,"offset":)" +
                                 std::to_string(offset) + R"(,"op":"chunk","v":1})";
        host.sendBody(body);
        const auto reply = host.readReply();
        ASSERT_EQ(reply, okReply) << "offset " << offset;
    }
}

void BatchHost::sendImage(int index, const std::string& png, std::size_t piece) {
    ASSERT_EQ(host.request(imageMessage(index, png.size())), okReply) << "image " << index;
    sendChunks(index, png, piece);
    ASSERT_EQ(host.request(endImageMessage(index)), okReply) << "endImage " << index;
}

void BatchHost::expectRefusal(const nlohmann::json& message, const std::string& text) {
    EXPECT_EQ(host.request(message), refusal(text));
    EXPECT_EQ(host.readReply(), std::nullopt) << "the host answered after its refusal";
    EXPECT_EQ(host.wait(), 0);
    // Looked for only after wait, once the host has ended and its cleanup is over.
    EXPECT_FALSE(holdsReceivingFolder(root()));
}

bool holdsReceivingFolder(const std::filesystem::path& root) {
    // With the error code, a root that cannot be opened lists as empty, so the answer is false.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root, error))
        if (entry.path().filename().string().starts_with("partial-")) return true;
    return false;
}

}  // namespace lumensnap::testing
