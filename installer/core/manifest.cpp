#include <nlohmann/json.hpp>

#include "installer/core/installer_core.h"
#include "lumensnap/build_config.h"

namespace lumensnap::installer {

std::string InstallerCore::manifestData(layout::ManifestForm form) const {
    nlohmann::json manifest = {
        {"name", hostName},
        {"description", "Lumensnap Vedar ordered PNG clipboard bridge"},
        {"path", binary().string()},
        {"type", "stdio"},
    };
    if (form == layout::ManifestForm::firefox)
        manifest["allowed_extensions"] = nlohmann::json::array({build::firefoxAddonID});
    else
        manifest["allowed_origins"] =
            nlohmann::json::array({"chrome-extension://" + config.extensionID + "/"});
    // dump() is compact with sorted keys (nlohmann keeps objects in a sorted map) and throws its
    // own error on text that is not UTF-8. The browser's reference writer escapes every "/";
    // a "/" can only stand inside a string in JSON text, so each one in the dump is in a string.
    std::string text;
    for (const char c : manifest.dump()) {
        if (c == '/') text += '\\';
        text += c;
    }
    return text;
}

}  // namespace lumensnap::installer
