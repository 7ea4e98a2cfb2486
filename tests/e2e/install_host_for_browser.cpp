// Installs the built host into a test home with the installer core, exactly as
// the Helper's install does, then puts the manifest it wrote where a browser
// started with --user-data-dir looks for it. Prints the two paths.
//
// usage: install-host-for-browser HOME USER_DATA_DIR
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "installer/core/digest.h"
#include "installer/core/installer_core.h"
#include "lumensnap/build_config.h"

namespace {

std::string readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace lumensnap::installer;
    if (argc != 3) {
        std::cerr << "usage: install-host-for-browser HOME USER_DATA_DIR\n";
        return 2;
    }
    try {
        const std::string payload = readWhole(LUMENSNAP_HOST_PATH);
        const ReleaseConfig config{
            .version = "0.4.2",
            .extensionID = std::string(lumensnap::build::extensionID),
            .hostSHA256 = digest(payload),
            .production = false,
            .distributionReady = std::nullopt,
        };
        const InstallerCore core(argv[1], config, payload);
        core.install();
        if (!core.owned()) throw std::runtime_error("the installation does not verify");

        const auto manifest = core.read(core.manifest());
        if (!manifest) throw std::runtime_error("no manifest at " + core.manifest().string());
        const std::filesystem::path hosts = std::filesystem::path(argv[2]) / "NativeMessagingHosts";
        std::filesystem::create_directories(hosts);
        const auto copy = hosts / core.manifest().filename();
        std::ofstream out(copy, std::ios::binary);
        out << *manifest;
        if (!out.flush()) throw std::runtime_error("cannot write " + copy.string());
        std::cout << "manifest " << copy.string() << "\nhost " << core.binary().string() << '\n';
        return 0;
    } catch (const InstallFailure& failure) {
        std::cerr << "install-host-for-browser: " << failure.message << '\n';
    } catch (const std::exception& error) {
        std::cerr << "install-host-for-browser: " << error.what() << '\n';
    }
    return 1;
}
