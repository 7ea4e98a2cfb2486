// The orders that install and removal keep on purpose, watched as the kernel reports them:
// the receipt is the last file written and the last removed, and a rollback validates each
// location before it touches it.
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <gtest/gtest.h>

#include "lumensnap/build_config.h"
#include "tests/installer/core/core_fixture.h"

namespace lumensnap::installer {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Which names the watched folders gained by a rename ("wrote") or lost ("removed"), in the
// order they happened. Temporary files (hidden names) are left out.
class FolderEvents {
  public:
    explicit FolderEvents(const std::vector<fs::path>& folders)
        : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd < 0) throw std::system_error(errno, std::generic_category(), "inotify_init1");
        for (const auto& folder : folders) {
            if (::inotify_add_watch(fd, folder.c_str(), IN_MOVED_TO | IN_DELETE) < 0)
                throw std::system_error(errno, std::generic_category(), "inotify_add_watch");
        }
    }
    ~FolderEvents() { ::close(fd); }
    FolderEvents(const FolderEvents&) = delete;
    FolderEvents& operator=(const FolderEvents&) = delete;

    std::vector<std::string> take() {
        std::vector<std::string> seen;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0) return seen;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                const std::string name = event->len ? event->name : "";
                if (name.empty() || name[0] == '.') continue;
                seen.push_back(((event->mask & IN_DELETE) ? "removed " : "wrote ") + name);
            }
        }
    }

  private:
    const int fd;
};

const std::string manifestName = std::string(build::hostName) + ".json";

class OrderTest : public CoreTest {};

TEST_F(OrderTest, InstallWritesTheExecutableThenTheManifestAndTheReceiptLast) {
    const auto core = coreFor();
    fs::create_directories(core.installRoot());
    fs::create_directories(core.manifest().parent_path());
    for (const auto& folder : {core.installRoot(), core.manifest().parent_path()})
        fs::permissions(folder, fs::perms::owner_all);
    FolderEvents events({core.installRoot(), core.manifest().parent_path()});
    const std::vector<std::string> plan{"wrote lumensnap-host", "wrote " + manifestName,
                                        "wrote install.json"};
    core.install();
    EXPECT_EQ(events.take(), plan);
    core.install();  // an update keeps the same order
    EXPECT_EQ(events.take(), plan);
}

TEST_F(OrderTest, RemovalTakesTheRegistrationFirstAndTheReceiptLast) {
    const auto core = coreFor();
    core.install();
    FolderEvents events({core.installRoot(), core.manifest().parent_path()});
    core.uninstall();
    EXPECT_EQ(events.take(),
              (std::vector<std::string>{"removed " + manifestName, "removed lumensnap-host",
                                        "removed install.json"}));
}

// The receipt gains a second hard link once written, so the verification refuses it. The
// rollback removes the executable and the manifest, which were not there before, but
// validates the receipt's location first and leaves the linked file as found.
TEST_F(OrderTest, TheRollbackValidatesEachLocationBeforeTouchingIt) {
    auto core = coreFor();
    const auto twin = home() / "twin";
    core.installCheckpoint = [&](InstallerCore::InstallStep) {
        fs::create_hard_link(core.receipt(), twin);
    };
    EXPECT_EQ(refusal([&] { core.install(); }), rollbackIncomplete);
    EXPECT_FALSE(isPresent(core.binary()));
    EXPECT_FALSE(isPresent(core.manifest()));
    EXPECT_EQ(fs::hard_link_count(core.receipt()), 2u);
    EXPECT_TRUE(fs::equivalent(core.receipt(), twin));
}

}  // namespace
}  // namespace lumensnap::installer
