#include "installer/core/release_config.h"

#include <nlohmann/json.hpp>

namespace lumensnap::installer {

ReleaseConfig decodeReleaseConfig(std::string_view json) {
    const auto object = nlohmann::json::parse(json);
    // at() refuses a missing key or a value that is not an object; get<>() refuses a value of
    // another JSON type ("true" is no boolean), each with nlohmann's own exception.
    ReleaseConfig config{
        .version = object.at("version").get<std::string>(),
        .extensionID = object.at("extensionID").get<std::string>(),
        .hostSHA256 = object.at("hostSHA256").get<std::string>(),
        .production = object.at("production").get<bool>(),
        .distributionReady = std::nullopt,
    };
    if (const auto ready = object.find("distributionReady");
        ready != object.end() && !ready->is_null())
        config.distributionReady = ready->get<bool>();
    return config;
}

}  // namespace lumensnap::installer
