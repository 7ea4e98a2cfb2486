#include "bench/batch/batch_file.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "tools/base64_encode.h"

namespace lumensnap::bench {

namespace {

constexpr std::size_t chunkBytes = 98'304;

void writeFrame(std::ofstream& out, const nlohmann::json& message) {
    const std::string body = message.dump();
    const auto length = static_cast<std::uint32_t>(body.size());
    const char prefix[4] = {char(length & 0xff), char(length >> 8 & 0xff),
                            char(length >> 16 & 0xff), char(length >> 24 & 0xff)};
    out.write(prefix, 4);
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
}

}  // namespace

void writeBatchFile(const std::filesystem::path& path, const std::string& batchID,
                    const std::vector<Bytes>& pngs) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    writeFrame(out, {{"op", "hello"}, {"v", 1}});
    writeFrame(out, {{"op", "begin"}, {"v", 1}, {"batch", batchID}, {"count", pngs.size()}});
    for (std::size_t i = 0; i < pngs.size(); ++i) {
        const auto index = i + 1;
        const Bytes& png = pngs[i];
        writeFrame(out, {{"op", "image"},
                         {"v", 1},
                         {"index", index},
                         {"bytes", png.size()},
                         {"mime", "image/png"}});
        for (std::size_t offset = 0; offset < png.size(); offset += chunkBytes) {
            const std::size_t length = std::min(chunkBytes, png.size() - offset);
            writeFrame(out, {{"op", "chunk"},
                             {"v", 1},
                             {"index", index},
                             {"offset", offset},
                             {"data", tools::base64Encode({png.data() + offset, length})}});
        }
        writeFrame(out, {{"op", "endImage"}, {"v", 1}, {"index", index}});
    }
    writeFrame(out, {{"op", "commit"}, {"v", 1}});
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace lumensnap::bench
