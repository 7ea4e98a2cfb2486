#pragma once

#include <filesystem>
#include <string>

namespace lumensnap::window {

// The bundle's resource folder: "../Resources" beside the folder of the running
// executable (found through /proc/self/exe). Throws std::system_error when the
// executable's own path cannot be read.
std::filesystem::path bundleResourceFolder();

// The whole of one resource file. Throws std::system_error naming the resource when it
// cannot be opened or read.
std::string readResource(const std::filesystem::path& folder, const std::string& name);

inline const std::string releaseResource = "release.json";
inline const std::string payloadResource = "lumensnap-host";

}  // namespace lumensnap::window
