#include "tests/reliability/support/batch_script.h"

#include <cstdio>

#include "tests/host/transfer/png_fixture.h"

namespace lumensnap::reliability {

std::vector<nlohmann::json> batchMessages(const std::string& id,
                                          const std::vector<std::string>& pngs, std::size_t piece) {
    std::vector<nlohmann::json> messages{
        {{"op", "begin"}, {"v", 1}, {"batch", id}, {"count", pngs.size()}}};
    for (std::size_t i = 0; i < pngs.size(); ++i) {
        const auto index = static_cast<int>(i + 1);
        const std::string& png = pngs[i];
        messages.push_back({{"op", "image"},
                            {"v", 1},
                            {"index", index},
                            {"bytes", png.size()},
                            {"mime", "image/png"}});
        for (std::size_t offset = 0; offset < png.size(); offset += piece)
            messages.push_back(
                {{"op", "chunk"},
                 {"v", 1},
                 {"index", index},
                 {"offset", offset},
                 {"data", testing::base64(std::string_view(png).substr(offset, piece))}});
        messages.push_back({{"op", "endImage"}, {"v", 1}, {"index", index}});
    }
    messages.push_back({{"op", "commit"}, {"v", 1}});
    return messages;
}

std::string randomBatchID(std::mt19937_64& random) {
    const std::uint64_t high = random(), low = random();
    char text[37];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx",
                  static_cast<unsigned>(high >> 32), static_cast<unsigned>(high >> 16 & 0xffff),
                  static_cast<unsigned>(high & 0xffff), static_cast<unsigned>(low >> 48),
                  static_cast<unsigned long long>(low & 0xffff'ffff'ffffULL));
    return text;
}

}  // namespace lumensnap::reliability
