#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/host_process.h"

namespace lumensnap::testing {

inline const std::string sampleBatch = "0f8fad5b-d9cb-469f-a165-70867728950e";
inline const std::string otherBatch = "6f9619ff-8b86-d011-b42d-00c04fc964ff";

nlohmann::json beginMessage(const nlohmann::json& count, const nlohmann::json& batch = sampleBatch);
nlohmann::json imageMessage(const nlohmann::json& index, const nlohmann::json& bytes,
                            const nlohmann::json& mime = "image/png");
nlohmann::json chunkMessage(const nlohmann::json& index, const nlohmann::json& offset,
                            const nlohmann::json& data);
nlohmann::json endImageMessage(const nlohmann::json& index);

inline const nlohmann::json okReply = {{"ok", true}};
inline nlohmann::json refusal(const std::string& text) {
    return {{"ok", false}, {"error", text}};
}

// The cache root of a home, created beforehand with its store folder (both 0700)
// so that a test can plant batches in it before the host starts.
std::filesystem::path makeCacheRoot(const TemporaryHome& home);

// Options that start the built host in this home, as the browser would.
HostProcess::Options hostIn(const std::filesystem::path& home);

// The user that unprivileged hosts run as (root's tests hand them their home).
inline constexpr uid_t unprivilegedUser = 65534;

// A host started in a fresh home, as the browser starts it, speaking for the
// extension's side of a batch. Given a user, the home is handed to that user
// and the host runs as it, so that permissions hold (the test must be root).
// `environment`: further NAME=value entries for the host.
class BatchHost {
  public:
    explicit BatchHost(std::optional<uid_t> user = std::nullopt,
                       const std::vector<std::string>& environment = {});

    std::filesystem::path root() const { return home.cacheRoot(); }
    std::filesystem::path receiving(const std::string& batch = sampleBatch) const {
        return root() / ("partial-" + batch);
    }

    // "image", the bytes as base64 chunks of at most piece bytes, "endImage";
    // every reply must be { "ok": true }.
    void sendImage(int index, const std::string& png, std::size_t piece = 98'304);
    // The bytes of one image as chunks, without "image" or "endImage".
    void sendChunks(int index, const std::string& bytes, std::size_t piece);

    // The message is answered with exactly this refusal, the host then ends
    // with status 0, and no receiving folder is left in the cache.
    void expectRefusal(const nlohmann::json& message, const std::string& text);

    TemporaryHome home;
    HostProcess host;
};

// True when the cache root holds a receiving ("partial-") folder.
bool holdsReceivingFolder(const std::filesystem::path& root);

}  // namespace lumensnap::testing
