#include "host/app/caller.h"

#include <string_view>

#include "host/common/limits.h"
#include "layout/platform_layout.h"
#include "lumensnap/build_config.h"

namespace lumensnap::host {

namespace {

// Firefox passes the absolute path of the manifest it read; its file name is the host's
// name, whichever of Firefox's manifest folders it came from.
bool isOurManifestPath(std::string_view path) {
    if (!path.starts_with('/')) return false;
    const std::string_view fileName = path.substr(path.rfind('/') + 1);
    return fileName.size() == build::hostName.size() + 5 && fileName.starts_with(build::hostName) &&
           fileName.ends_with(".json");
}

}  // namespace

std::optional<std::string> acceptedCaller(std::span<const char* const> arguments) {
    // Chrome: the origin first; Chrome documents that further arguments may follow.
    if (!arguments.empty() && arguments[0] == allowedOrigin) return allowedOrigin;
    // Firefox: exactly the manifest's path, then the add-on ID.
    if (layout::acceptsFirefox && arguments.size() == 2 && isOurManifestPath(arguments[0]) &&
        arguments[1] == build::firefoxAddonID)
        return std::string(build::firefoxAddonID);
    return std::nullopt;
}

}  // namespace lumensnap::host
