#include "host/storage/cache_root.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <vector>

#include "host/storage/file_status.h"
#include "layout/platform_layout.h"
#include "tests/host/storage/storage_fixture.h"

namespace lumensnap::host {
namespace {

constexpr const char* unsafeAncestor = "Unsafe cache ancestor.";
constexpr const char* unsafePrivate =
    "Private directory has unsafe ownership, permissions or type.";

// The outcome of opening the cache root under a home.
std::string openedUnder(const fs::path& home) {
    return outcomeOf([&] { openCacheRoot(home); });
}

// What `call` returns with the variable set to `value` (unset when null), in a
// child so that this process's environment stays as it is.
std::string withVariable(const char* name, const char* value,
                         const std::function<std::string()>& call) {
    return inChild([&] {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
        return call();
    });
}

std::string homeFolderWith(const char* value) {
    return withVariable("HOME", value, [] {
        try {
            return homeFolder().string();
        } catch (...) {
            return std::string("no home");
        }
    });
}

TEST_F(StorageTest, CacheRootCreatesThePrivateFoldersOnceAndReturnsTheSameRoot) {
    ::umask(0);
    EXPECT_EQ(openCacheRoot(home.path()).path(), root());
    EXPECT_EQ(testing::modeOf(store()), 0700u);
    EXPECT_EQ(testing::modeOf(root()), 0700u);
    // What is held is the folder the path names.
    const auto again = openCacheRoot(home.path());
    struct stat held {
    }, named{};
    ASSERT_EQ(::fstat(again.descriptor(), &held), 0);
    ASSERT_EQ(::stat(root().c_str(), &named), 0);
    EXPECT_EQ(held.st_ino, named.st_ino);
    ::umask(022);
}

TEST_F(StorageTest, TheHomeIsANormalAbsolutePath) {
    const std::string h = home.path().string();
    for (const std::string& spelling : {h, h + "/", h + "/.", h + "//./", "/" + h}) {
        SCOPED_TRACE(spelling);
        EXPECT_EQ(homeFolderWith(spelling.c_str()), h);
    }
    // No home there: the password database's stands in.
    const auto fallback = homeFolderWith(nullptr);
    for (const char* unusable : {"relative/home", "", "/tmp/x/../y"}) {
        SCOPED_TRACE(unusable);
        EXPECT_EQ(homeFolderWith(unusable), fallback);
    }
}

TEST_F(StorageTest, AHomeThatIsASymbolicLinkIsRefusedInEverySpelling) {
    const fs::path link = home.path().string() + "-link";
    fs::create_directory_symlink(home.path(), link);
    for (const std::string& spelling :
         {link.string(), link.string() + "/", link.string() + "/.", link.string() + "//"}) {
        SCOPED_TRACE(spelling);
        EXPECT_EQ(openedUnder(homeFolderWith(spelling.c_str())), unsafeAncestor);
    }
    EXPECT_FALSE(fs::exists(root()));
    fs::remove(link);
}

TEST_F(StorageTest, AncestorsMustBeTheUsersOwnDirectoriesThatNobodyElseCanWrite) {
    // Every folder from the home down to the cache base is an ancestor.
    const fs::path base = layout::baseFolderInHome(layout::cacheBase, home.path().string());
    const fs::path top = *base.begin();
    const char* missingBase = layout::cacheBase.createWhenMissing ? "" : unsafeAncestor;
    const struct {
        const char* name;
        std::function<void(const fs::path& home)> arrange;
        const char* expected;
    } cases[] = {
        {"base readable by all", [&](const fs::path& h) { ::chmod((h / base).c_str(), 0755); }, ""},
        {"base group-writable", [&](const fs::path& h) { ::chmod((h / base).c_str(), 0775); },
         unsafeAncestor},
        {"base other-writable", [&](const fs::path& h) { ::chmod((h / base).c_str(), 0757); },
         unsafeAncestor},
        {"home group-writable", [](const fs::path& h) { ::chmod(h.c_str(), 0775); },
         unsafeAncestor},
        {"base missing", [&](const fs::path& h) { fs::remove(h / base); }, missingBase},
        {"base a file",
         [&](const fs::path& h) {
             fs::remove(h / base);
             writeFile(h / base, 1);
         },
         unsafeAncestor},
        {"top folder a symbolic link to a real directory",
         [&](const fs::path& h) {
             fs::rename(h / top, h / "RealTop");
             fs::create_directory_symlink(h / "RealTop", h / top);
         },
         unsafeAncestor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryHome caseHome;
        fs::create_directories(caseHome.path() / base);
        ::chmod((caseHome.path() / base).c_str(), 0700);
        c.arrange(caseHome.path());
        EXPECT_EQ(openedUnder(caseHome.path()), c.expected);
        if (std::string(c.expected) == unsafeAncestor) {
            EXPECT_FALSE(fs::exists(caseHome.path() / base / "LumensnapStore"));
        }
    }
}

TEST_F(StorageTest, OnTheLinuxDesktopTheCacheFolderIsMadeWhenMissingAndJudgedLikeTheRest) {
    if (!layout::linuxDesktop) GTEST_SKIP() << "the Linux layout's XDG cache folder";
    const fs::path cache = home.path() / ".cache";
    fs::remove_all(cache);
    ::umask(0);
    EXPECT_EQ(openedUnder(home.path()), "");
    ::umask(022);
    EXPECT_EQ(testing::modeOf(cache), 0700u);
    EXPECT_TRUE(fs::is_directory(cache / "LumensnapStore/Clipboard"));

    // A linked cache folder is refused like any other ancestor.
    fs::rename(cache, home.path() / "real-cache");
    fs::create_directory_symlink(home.path() / "real-cache", cache);
    EXPECT_EQ(openedUnder(home.path()), unsafeAncestor);
    fs::remove(cache);
    fs::rename(home.path() / "real-cache", cache);

    // XDG_CACHE_HOME counts only inside the home; outside it, ~/.cache stands.
    testing::TemporaryHome other;
    const auto opened = [&](const std::string& value) {
        return withVariable("XDG_CACHE_HOME", value.c_str(), [&] {
            try {
                return openCacheRoot(home.path()).path().string();
            } catch (const std::exception& error) {
                return std::string(error.what());
            }
        });
    };
    EXPECT_EQ(opened(other.path() / "cache"), (cache / "LumensnapStore/Clipboard").string());
    EXPECT_FALSE(fs::exists(other.path() / "cache"));
    // Inside the home, its folders are ancestors: only the last one is made.
    EXPECT_EQ(opened(home.path() / "xdg/cache"), unsafeAncestor);
    fs::create_directory(home.path() / "xdg");
    EXPECT_EQ(opened(home.path() / "xdg/cache"),
              (home.path() / "xdg/cache/LumensnapStore/Clipboard").string());
    EXPECT_EQ(testing::modeOf(home.path() / "xdg/cache"), 0700u);
}

TEST_F(StorageTest, AnAncestorOfAnotherUserIsRefused) {
    if (!canChown()) GTEST_SKIP() << "needs root to hand an ancestor to another user";
    fs::create_directories(caches());
    ASSERT_EQ(::chown(caches().c_str(), otherUser, otherUser), 0);
    EXPECT_EQ(openedUnder(home.path()), unsafeAncestor);
}

TEST_F(StorageTest, PrivateDirectoriesMustBeOwnedDirectoriesWithoutGroupOrOtherBits) {
    const struct {
        const char* name;
        std::function<void(const fs::path& store)> arrange;
    } cases[] = {
        {"mode 0750",
         [](const fs::path& s) {
             fs::create_directory(s);
             ::chmod(s.c_str(), 0750);
         }},
        {"mode 0701",
         [](const fs::path& s) {
             fs::create_directory(s);
             ::chmod(s.c_str(), 0701);
         }},
        {"symbolic link to a private directory",
         [](const fs::path& s) {
             const fs::path real = s.parent_path() / "real";
             fs::create_directory(real);
             ::chmod(real.c_str(), 0700);
             fs::create_directory_symlink(real, s);
         }},
        {"regular file", [](const fs::path& s) { writeFile(s, 3); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryHome caseHome;
        const fs::path caseStore = testing::cacheRootIn(caseHome.path()).parent_path();
        fs::create_directories(caseStore.parent_path());
        c.arrange(caseStore);
        const auto before = fs::symlink_status(caseStore);
        const auto modeBefore = testing::modeOf(caseStore);
        EXPECT_EQ(openedUnder(caseHome.path()), unsafePrivate);
        EXPECT_EQ(fs::symlink_status(caseStore).type(), before.type());
        EXPECT_EQ(testing::modeOf(caseStore), modeBefore);
        EXPECT_FALSE(fs::exists(fs::symlink_status(caseStore / "Clipboard")));
    }
}

// Seen by the user who owns the home, in a child that dropped to that user: a folder its owner
// may search but not read passes the rules (they are about type, owner and who may write),
// and a root that cannot be read fails where it is listed, as the system's error.
TEST_F(StorageTest, FoldersTheUserCannotReadAreJudgedByWhatTheyAre) {
    if (!canChown()) GTEST_SKIP() << "needs root to run as another user";
    const struct {
        const char* name;
        fs::path (*folder)(const fs::path& home);
        mode_t mode;
        const char* listing;
    } cases[] = {
        {"cache root 0300", testing::cacheRootIn, 0300, "platform error"},
        {"store folder 0300",
         [](const fs::path& h) { return testing::cacheRootIn(h).parent_path(); }, 0300, ""},
        {"cache base 0311", testing::cacheBaseIn, 0311, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryHome caseHome;
        const fs::path caseRoot = testing::cacheRootIn(caseHome.path());
        fs::create_directories(caseRoot);
        ::chmod(caseRoot.c_str(), 0700);
        ::chmod(caseRoot.parent_path().c_str(), 0700);
        testing::handOver(caseHome.path(), otherUser);
        ASSERT_EQ(::chmod(c.folder(caseHome.path()).c_str(), c.mode), 0);
        const auto outcome = inChild(
            [&] {
                std::string listing;
                const auto opened = outcomeOf([&] {
                    const auto held = openCacheRoot(caseHome.path());
                    listing = outcomeOf([&] { listDirectory(held.descriptor()); });
                });
                return opened + " / " + listing;
            },
            otherUser);
        EXPECT_EQ(outcome, std::string(" / ") + c.listing);
    }
}

// Out of descriptors, each folder along the walk would pass: the failure is the system's,
// not a refusal of the folder.
TEST_F(StorageTest, RunningOutOfDescriptorsIsTheSystemsFailureNotARefusal) {
    makeRoot();
    // The walk holds two folders at a time: with none free it fails at the home, with one
    // free at the folder below it, and with two it completes.
    for (int free : {0, 1, 2}) {
        SCOPED_TRACE(free);
        const auto outcome = inChild([&] {
            const rlimit few{64, 64};
            if (::setrlimit(RLIMIT_NOFILE, &few) != 0) return std::string("setrlimit failed");
            std::vector<int> taken;
            for (int fd; (fd = ::dup(0)) >= 0;) taken.push_back(fd);
            for (int i = 0; i < free && !taken.empty(); ++i) {
                ::close(taken.back());
                taken.pop_back();
            }
            return outcomeOf([&] { openCacheRoot(home.path()); });
        });
        EXPECT_EQ(outcome, free < 2 ? "platform error" : "");
    }
}

TEST_F(StorageTest, APrivateDirectoryOfAnotherUserIsRefused) {
    if (!canChown()) GTEST_SKIP() << "needs root to hand the root to another user";
    makeRoot();
    ASSERT_EQ(::chown(root().c_str(), otherUser, otherUser), 0);
    EXPECT_EQ(openedUnder(home.path()), unsafePrivate);
}

}  // namespace
}  // namespace lumensnap::host
