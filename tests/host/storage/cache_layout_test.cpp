#include "host/storage/cache_layout.h"

#include "tests/host/storage/storage_fixture.h"

namespace lumensnap::host {
namespace {

constexpr const char* unsafeAncestor = "Unsafe cache ancestor.";
constexpr const char* unsafePrivate =
    "Private directory has unsafe ownership, permissions or type.";

TEST_F(StorageTest, CacheRootCreatesThePrivateFoldersOnceAndReturnsTheSameRoot) {
    ::umask(0);
    EXPECT_EQ(cacheRoot(), root());
    EXPECT_EQ(testing::modeOf(store()), 0700u);
    EXPECT_EQ(testing::modeOf(root()), 0700u);
    EXPECT_EQ(cacheRoot(), root());
    ::umask(022);
}

TEST_F(StorageTest, HomeComesFromAnAbsoluteHomeVariable) {
    EXPECT_EQ(homeFolder(), home.path());
    ::setenv("HOME", "relative/home", 1);
    EXPECT_NE(homeFolder(), fs::path("relative/home"));
    EXPECT_TRUE(homeFolder().is_absolute());
}

TEST_F(StorageTest, AncestorsMustBeTheUsersOwnDirectoriesThatNobodyElseCanWrite) {
    const struct {
        const char* name;
        std::function<void(const fs::path& home)> arrange;
        const char* expected;
    } cases[] = {
        {"caches readable by all",
         [](const fs::path& h) { ::chmod((h / "Library/Caches").c_str(), 0755); }, ""},
        {"caches group-writable",
         [](const fs::path& h) { ::chmod((h / "Library/Caches").c_str(), 0775); }, unsafeAncestor},
        {"caches other-writable",
         [](const fs::path& h) { ::chmod((h / "Library/Caches").c_str(), 0757); }, unsafeAncestor},
        {"home group-writable", [](const fs::path& h) { ::chmod(h.c_str(), 0775); },
         unsafeAncestor},
        {"caches missing", [](const fs::path& h) { fs::remove(h / "Library/Caches"); },
         unsafeAncestor},
        {"caches a file",
         [](const fs::path& h) {
             fs::remove(h / "Library/Caches");
             writeFile(h / "Library/Caches", 1);
         },
         unsafeAncestor},
        {"library a symbolic link to a real directory",
         [](const fs::path& h) {
             fs::rename(h / "Library", h / "RealLibrary");
             fs::create_directory_symlink(h / "RealLibrary", h / "Library");
         },
         unsafeAncestor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryHome caseHome;
        ::setenv("HOME", caseHome.path().c_str(), 1);
        c.arrange(caseHome.path());
        EXPECT_EQ(outcomeOf([] { cacheRoot(); }), c.expected);
        if (std::string(c.expected) == unsafeAncestor) {
            EXPECT_FALSE(fs::exists(caseHome.path() / "Library/Caches/LumensnapStore"));
        }
    }
}

TEST_F(StorageTest, AHomeThatIsASymbolicLinkIsRefused) {
    const fs::path link = home.path().string() + "-link";
    fs::create_directory_symlink(home.path(), link);
    ::setenv("HOME", link.c_str(), 1);
    EXPECT_EQ(outcomeOf([] { cacheRoot(); }), unsafeAncestor);
    fs::remove(link);
}

TEST_F(StorageTest, AnAncestorOfAnotherUserIsRefused) {
    if (!canChown()) GTEST_SKIP() << "needs root to hand Library to another user";
    ASSERT_EQ(::chown((home.path() / "Library").c_str(), otherUser, otherUser), 0);
    EXPECT_EQ(outcomeOf([] { cacheRoot(); }), unsafeAncestor);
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
        ::setenv("HOME", caseHome.path().c_str(), 1);
        const fs::path caseStore = caseHome.path() / "Library/Caches/LumensnapStore";
        c.arrange(caseStore);
        const auto before = fs::symlink_status(caseStore);
        const auto modeBefore = testing::modeOf(caseStore);
        EXPECT_EQ(outcomeOf([] { cacheRoot(); }), unsafePrivate);
        EXPECT_EQ(fs::symlink_status(caseStore).type(), before.type());
        EXPECT_EQ(testing::modeOf(caseStore), modeBefore);
        EXPECT_FALSE(fs::exists(fs::symlink_status(caseStore / "Clipboard")));
    }
}

TEST_F(StorageTest, APrivateDirectoryOfAnotherUserIsRefused) {
    if (!canChown()) GTEST_SKIP() << "needs root to hand the root to another user";
    makeRoot();
    ASSERT_EQ(::chown(root().c_str(), otherUser, otherUser), 0);
    EXPECT_EQ(outcomeOf([] { cacheRoot(); }), unsafePrivate);
}

TEST_F(StorageTest, EnsureDirectoryReportsACreationFailureAsAPlatformError) {
    EXPECT_EQ(outcomeOf([&] { ensureDirectory(home.path() / "missing/parent"); }),
              "platform error");
}

}  // namespace
}  // namespace lumensnap::host
