#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "lumensnap/build_config.h"

namespace lumensnap::host {

inline constexpr std::int64_t maxMessage = 262'144;     // largest incoming body
inline constexpr std::int64_t maxResponse = 1'048'575;  // largest outgoing body
inline constexpr std::int64_t maxImage = 16'777'216;    // one PNG
inline constexpr std::int64_t maxBatch = 83'886'080;    // all PNGs of one batch
inline constexpr std::int64_t maxImagesPerBatch = 40;
inline constexpr std::chrono::milliseconds inputTimeout{30'000};

inline const std::string allowedOrigin =
    "chrome-extension://" + std::string(build::extensionID) + "/";

inline constexpr const char* hostVersion = "0.4.0";

}  // namespace lumensnap::host
