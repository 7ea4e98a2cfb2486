#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/host_peer.h"
#include "tools/png_file.h"

namespace lumensnap::tools {

// Where a batch stands after one more chunk was answered.
struct Progress {
    std::size_t image = 0;  // 1-based position of the image being sent
    std::size_t count = 0;  // images in the batch
    std::uint64_t imageSent = 0;
    std::uint64_t imageBytes = 0;
    std::uint64_t batchSent = 0;
    std::chrono::steady_clock::duration elapsed{};
};

// Sends "hello" and returns the reply body; throws SendFailure with the host's
// error text when the reply is not "ok": true.
std::string sendHello(HostPeer& host);

// Runs one whole batch after a hello: "begin" with a fresh batch identifier,
// then "image", its "chunk" messages and "endImage" for every file in order,
// then "commit". Returns the commit reply body; throws SendFailure with the
// host's error text at the first refusal.
std::string sendBatch(HostPeer& host, std::vector<PngFile>& files, std::size_t chunkBytes,
                      const std::function<void(const Progress&)>& onProgress = {});

}  // namespace lumensnap::tools
