#include <system_error>

#include "installer/core/file_status.h"
#include "installer/core/installer_core.h"

namespace lumensnap::installer {

std::vector<layout::SandboxedBrowser> InstallerCore::sandboxedBrowsers() const {
    std::vector<layout::SandboxedBrowser> found;
    for (const auto& browser : layout::sandboxedBrowsers) {
        try {
            // lstat only: a link there still shows where the browser keeps its data.
            if (statusOf(home / browser.folder)) found.push_back(browser);
        } catch (const std::system_error&) {
            // A folder that cannot be inspected says nothing either way.
        }
    }
    return found;
}

}  // namespace lumensnap::installer
