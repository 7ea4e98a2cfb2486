#pragma once

#include <QMessageBox>
#include <QStringList>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "installer/core/digest.h"
#include "installer/window/helper_delegate.h"
#include "layout/platform_layout.h"
#include "lumensnap/build_config.h"

namespace lumensnap::window::testing {

// A bundle's resource folder and a fresh home, both under one temporary folder. HOME points
// at that home, so the core treats it as the real one and its release gate applies.
class HelperFixture {
  public:
    HelperFixture() {
        std::filesystem::create_directory(home());
        std::filesystem::create_directory(resources());
        qputenv("HOME", QByteArray::fromStdString(home().string()));
    }

    std::filesystem::path home() const { return folder() / "home"; }
    std::filesystem::path resources() const { return folder() / "Resources"; }

    static std::string payload() { return "#!/bin/sh\n# stand-in host\n"; }

    static nlohmann::json release(bool production, std::optional<bool> distributionReady) {
        nlohmann::json config{{"version", "0.4.2"},
                              {"extensionID", std::string(build::extensionID)},
                              {"hostSHA256", installer::digest(payload())},
                              {"production", production}};
        if (distributionReady) config["distributionReady"] = *distributionReady;
        return config;
    }

    // A bundle whose core may install and remove.
    void writeReadyBundle() {
        writeResource("release.json", release(true, true).dump());
        writeResource("lumensnap-host", payload());
    }

    void writeResource(const std::string& name, const std::string& bytes) const {
        std::ofstream(resources() / name, std::ios::binary) << bytes;
    }

    // Puts a manifest where the core would write one, with no receipt: a foreign file that
    // makes every check, install and removal fail.
    void writeForeignManifest() const {
        std::filesystem::path folder = home();
        for (const auto& step : std::filesystem::path(layout::configBase.fallback) /
                                    layout::browsers.front().configFolder /
                                    layout::manifestFolderInConfig) {
            folder /= step;
            std::filesystem::create_directory(folder);
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        }
        std::ofstream(folder / (std::string(build::hostName) + ".json")) << "{}";
    }

    HelperDelegate::Environment environment() {
        HelperDelegate::Environment environment = HelperDelegate::systemEnvironment();
        environment.resourceFolder = [this] { return resources(); };
        environment.home = [this] { return home(); };
        environment.answerRemovalAlert = [this](QMessageBox& alert) {
            ++alertsShown;
            if (inspectAlert) inspectAlert(alert);
            return confirmRemoval;
        };
        return environment;
    }

    // Launches a delegate as the program would, with the program path in first place.
    std::unique_ptr<HelperDelegate> launch(const QStringList& options,
                                           const QStringList& preferred = {"en-US"}) {
        auto delegate = std::make_unique<HelperDelegate>(
            QStringList{"/Applications/Lumensnap Helper.app/Contents/MacOS/Lumensnap Helper"} +
                options,
            preferred, environment());
        launchStatus = delegate->applicationDidFinishLaunching();
        return delegate;
    }

    // How the removal alert is answered, and a look at it while it is up.
    bool confirmRemoval = false;
    std::function<void(QMessageBox&)> inspectAlert;
    int alertsShown = 0;
    std::optional<int> launchStatus;

  private:
    std::filesystem::path folder() const {
        return std::filesystem::path(root.path().toStdString());
    }
    QTemporaryDir root;
};

}  // namespace lumensnap::window::testing
