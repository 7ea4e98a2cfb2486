// "release.json" decodes to a ReleaseConfig or fails with the JSON library's own error; a
// decoded record written out again decodes to the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "installer/core/release_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumensnap::installer;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ReleaseConfig config;
    try {
        config = decodeReleaseConfig(text);
    } catch (const nlohmann::json::exception&) {
        return 0;
    }
    nlohmann::json again = {{"version", config.version},
                            {"extensionID", config.extensionID},
                            {"hostSHA256", config.hostSHA256},
                            {"production", config.production}};
    if (config.distributionReady) again["distributionReady"] = *config.distributionReady;
    const ReleaseConfig copy = decodeReleaseConfig(again.dump());
    if (copy.version != config.version || copy.extensionID != config.extensionID ||
        copy.hostSHA256 != config.hostSHA256 || copy.production != config.production ||
        copy.distributionReady != config.distributionReady)
        std::abort();
    return 0;
}
