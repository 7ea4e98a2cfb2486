// The whole road of an installation: the built host installed into a temporary home, then
// started the way the browser starts it, from the manifest's "path" with its origin.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "installer/core/digest.h"
#include "installer/core/installer_core.h"
#include "lumensnap/build_config.h"
#include "tests/installer/core/core_fixture.h"
#include "tests/support/host_process.h"

namespace lumensnap::installer {
namespace {

TEST(InstalledHostTest, AnswersHelloFromWhereTheManifestPoints) {
    const lumensnap::testing::TemporaryHome home;
    const std::string payload = testing::readFile(lumensnap::testing::builtHost());
    const ReleaseConfig config{
        .version = "0.4.2",
        .extensionID = std::string(build::extensionID),
        .hostSHA256 = digest(payload),
        .production = false,
        .distributionReady = std::nullopt,
    };
    const InstallerCore core(home.path(), config, payload);
    core.install();

    EXPECT_EQ(testing::readFile(core.binary()), payload);
    EXPECT_EQ(testing::modeOf(core.binary()), 0700u);
    const auto manifest = nlohmann::json::parse(testing::readFile(core.manifest()));
    const std::string path = manifest.at("path");
    const std::string origin = manifest.at("allowed_origins").at(0);
    EXPECT_EQ(path, core.binary().string());
    ASSERT_EQ(origin, "chrome-extension://" + std::string(build::extensionID) + "/");

    lumensnap::testing::HostProcess host(
        {.home = home.path(), .origin = origin, .executable = path});
    const auto reply = host.request({{"op", "hello"}, {"v", 1}});
    EXPECT_EQ(reply.at("ok"), true);
    EXPECT_EQ(reply.at("origin"), origin);
    EXPECT_EQ(reply.at("version"), "0.4.0");
    EXPECT_EQ(host.wait(), 0);
}

}  // namespace
}  // namespace lumensnap::installer
