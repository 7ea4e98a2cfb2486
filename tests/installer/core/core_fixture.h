#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/core/installer_core.h"
#include "layout/platform_layout.h"

namespace lumensnap::installer::testing {

inline constexpr std::string_view testExtensionID = "abcdefghijklmnopabcdefghijklmnop";
inline constexpr uid_t otherUser = 65534;

// The layout's base folders below a home, relative to it: "Library/Application Support" for
// both in the reference layout, ".local/share" and ".config" on the Linux desktop.
inline const std::string dataBase(layout::dataBase.fallback);
inline const std::string configBase(layout::configBase.fallback);
// The first browser's configuration folder below the configuration base.
inline const std::string browserFolder(layout::browsers.front().configFolder);
// The first component of the data base ("Library" or ".local").
inline std::string topOfDataBase() {
    return std::filesystem::path(dataBase).begin()->string();
}

// The refusal of a rollback that could not restore everything; it names the layout's browser.
inline const std::string rollbackIncomplete =
    "Update failed and rollback was incomplete. Close " + std::string(layout::browserEnglish) +
    " and contact support. Existing paths are shown in this app.";

// A release configuration that matches the payload.
ReleaseConfig configFor(const std::string& payload, std::string version = "0.4.2");

// Each test gets a fresh temporary folder as $HOME (0755) and, inside it, a separate folder
// `home()` (0755) to install into, so that the release gate of the real home stays out of the
// way unless a test builds its core for `realHome()`.
class CoreTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    const std::filesystem::path& realHome() const { return root; }
    std::filesystem::path home() const { return root / "home"; }
    InstallerCore coreFor(const std::string& payload = "host executable bytes",
                          std::string version = "0.4.2") const;

  private:
    std::filesystem::path root;
    std::optional<std::string> savedHome;
};

// The message of the InstallFailure the call throws, or "" when it returns. Any other
// exception passes through.
std::string refusal(const std::function<void()>& call);

// Runs the work in a forked child and returns the text it produced; an exception in the
// child becomes "threw: " + what(). The child may first drop to another user (supplementary
// groups, then group, then user) and cap the size of files it writes (SIGXFSZ ignored, so
// a write past the cap fails with EFBIG).
std::string inChild(const std::function<std::string()>& work, std::optional<uid_t> user = {},
                    std::optional<off_t> fileSizeLimit = {});

// The failure of a call made in a forked child (see inChild), as text: "errno N" for a platform
// error, the message of a refusal, or "succeeded".
std::string failureInChild(const std::function<void()>& call,
                           std::optional<off_t> fileSizeLimit = {});

void writeFile(const std::filesystem::path& path, const std::string& bytes, mode_t mode = 0600);
std::string readFile(const std::filesystem::path& path);
unsigned modeOf(const std::filesystem::path& path);  // permission bits (lstat), 0 when missing
bool isPresent(const std::filesystem::path& path);   // lstat: a link counts as present
void makeFolder(const std::filesystem::path& path, mode_t mode = 0755);
void changeOwner(const std::filesystem::path& path, uid_t user);
std::vector<std::string> entries(const std::filesystem::path& folder);  // sorted names

// The bytes of the three installed files.
struct InstalledFiles {
    std::string binary, manifest, receipt;
    bool operator==(const InstalledFiles&) const = default;
};
InstalledFiles contentsOf(const InstallerCore& core);

// Skips the test when it cannot change owners (CI runs as root).
#define REQUIRE_ROOT() \
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to change owners"

}  // namespace lumensnap::installer::testing
