#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumensnap::installer {

// What the installer's own "release.json" says about the release it carries.
struct ReleaseConfig {
    std::string version;
    std::string extensionID;
    std::string hostSHA256;
    bool production = false;
    std::optional<bool> distributionReady;  // absent: not marked for distribution
};

// Decodes "release.json" strictly: one object, the four required keys with their
// JSON types, "distributionReady" a boolean, null or missing; other keys ignored.
// Throws nlohmann::json's own exception when the text does not decode.
ReleaseConfig decodeReleaseConfig(std::string_view json);

}  // namespace lumensnap::installer
