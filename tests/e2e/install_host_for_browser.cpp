// Installs the host into a test home with the installer core from the Helper
// bundle's own resources ("release.json" and "lumensnap-host"), exactly as the
// Helper's install does, then puts the manifest it wrote where a browser started
// with --user-data-dir looks for it. Prints the two paths.
// With --as-installed it only installs, as the Helper does, and prints every
// manifest written; with --remove it removes, as the Helper's Uninstall does.
//
// usage: install-host-for-browser HOME USER_DATA_DIR
//        install-host-for-browser --as-installed HOME
//        install-host-for-browser --remove HOME
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "installer/core/installer_core.h"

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
        std::cerr << "usage: install-host-for-browser HOME USER_DATA_DIR\n"
                     "       install-host-for-browser --as-installed|--remove HOME\n";
        return 2;
    }
    const std::string_view mode = argv[1];
    const bool asInstalled = mode == "--as-installed";
    const bool remove = mode == "--remove";
    try {
        const std::filesystem::path resources = LUMENSNAP_HELPER_RESOURCES;
        const ReleaseConfig config = decodeReleaseConfig(readWhole(resources / "release.json"));
        const std::string payload = readWhole(resources / "lumensnap-host");
        const InstallerCore core(asInstalled || remove ? argv[2] : argv[1], config, payload);
        if (remove) {
            core.uninstall();
            std::cout << core.status() << '\n';
            return 0;
        }
        core.install();
        if (asInstalled) {
            for (const auto browser : core.registeredBrowsers())
                std::cout << "browser " << browser << '\n';
            std::cout << "host " << core.binary().string() << '\n';
            return 0;
        }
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
