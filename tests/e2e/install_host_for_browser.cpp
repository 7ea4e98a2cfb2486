// Installs the host into a test home with the installer core from the Helper
// bundle's own resources ("release.json" and "lumensnap-host"), exactly as the
// Helper's install does, then puts the manifest it wrote where a browser started
// with --user-data-dir looks for it. Prints the two paths.
//
// usage: install-host-for-browser HOME USER_DATA_DIR
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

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
        std::cerr << "usage: install-host-for-browser HOME USER_DATA_DIR\n";
        return 2;
    }
    try {
        const std::filesystem::path resources = LUMENSNAP_HELPER_RESOURCES;
        const ReleaseConfig config = decodeReleaseConfig(readWhole(resources / "release.json"));
        const std::string payload = readWhole(resources / "lumensnap-host");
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
