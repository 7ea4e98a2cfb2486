#include "tools/batch_sender.h"

#include <algorithm>
#include <span>

#include <nlohmann/json.hpp>

#include "tools/base64_encode.h"
#include "tools/batch_id.h"
#include "tools/send_failure.h"

namespace lumensnap::tools {

namespace {

using Json = nlohmann::json;

// One request whose reply must say "ok": true; returns the reply body.
std::string ask(HostPeer& host, const Json& message) {
    std::string reply = host.request(message.dump());
    const Json parsed = Json::parse(reply, nullptr, false);
    if (!parsed.is_object()) throw SendFailure("the host sent a reply that is not a JSON object");
    const auto ok = parsed.find("ok");
    if (ok != parsed.end() && *ok == true) return reply;
    const auto error = parsed.find("error");
    if (error != parsed.end() && error->is_string()) throw SendFailure(error->get<std::string>());
    throw SendFailure("the host refused " + message.at("op").get<std::string>() + ": " + reply);
}

}  // namespace

std::string sendHello(HostPeer& host) {
    return ask(host, {{"op", "hello"}, {"v", 1}});
}

std::string sendBatch(HostPeer& host, std::vector<PngFile>& files, std::size_t chunkBytes,
                      const std::function<void(const Progress&)>& onProgress) {
    const auto start = std::chrono::steady_clock::now();
    ask(host, {{"op", "begin"}, {"v", 1}, {"batch", freshBatchID()}, {"count", files.size()}});

    Progress progress;
    progress.count = files.size();
    std::vector<unsigned char> piece(chunkBytes);
    for (std::size_t i = 0; i < files.size(); ++i) {
        PngFile& file = files[i];
        const auto index = i + 1;
        progress.image = index;
        progress.imageSent = 0;
        progress.imageBytes = file.size();
        ask(host, {{"op", "image"},
                   {"v", 1},
                   {"index", index},
                   {"bytes", file.size()},
                   {"mime", "image/png"}});
        while (progress.imageSent < file.size()) {
            const auto length =
                std::min<std::uint64_t>(chunkBytes, file.size() - progress.imageSent);
            const std::span<unsigned char> bytes(piece.data(), length);
            file.readNext(bytes);
            ask(host, {{"op", "chunk"},
                       {"v", 1},
                       {"index", index},
                       {"offset", progress.imageSent},
                       {"data", base64Encode(bytes)}});
            progress.imageSent += length;
            progress.batchSent += length;
            progress.elapsed = std::chrono::steady_clock::now() - start;
            if (onProgress) onProgress(progress);
        }
        ask(host, {{"op", "endImage"}, {"v", 1}, {"index", index}});
    }
    return ask(host, {{"op", "commit"}, {"v", 1}});
}

}  // namespace lumensnap::tools
