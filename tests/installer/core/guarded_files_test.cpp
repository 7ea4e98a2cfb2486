#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <system_error>

#include <gtest/gtest.h>

#include "tests/installer/core/core_fixture.h"

namespace lumensnap::installer {
namespace {

using namespace testing;
namespace fs = std::filesystem;

constexpr const char* outside = "Refused a path outside the current user's home.";
constexpr const char* unsafe = "Unsafe ownership or symbolic link. Nothing was replaced.";
constexpr const char* notDirectory = "Destination ancestor is not a directory.";
constexpr const char* notFile = "Destination is not an owned regular file.";
constexpr const char* privateFolder =
    "Lumensnap Vedar folder must be private (0700). Preserve it and contact support.";
constexpr const char* noHome = "Home directory does not exist.";
constexpr const char* tooLarge = "Installation file exceeds the bounded size limit.";

// Every item below a folder with its mode and owner, to show that nothing changed.
std::map<std::string, std::pair<unsigned, uid_t>> snapshot(const fs::path& folder) {
    std::map<std::string, std::pair<unsigned, uid_t>> items;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat status {};
        ::lstat(entry.path().c_str(), &status);
        items[entry.path().string()] = {status.st_mode, status.st_uid};
    }
    return items;
}

class GuardedFilesTest : public CoreTest {
  protected:
    void resetHome() {
        fs::remove_all(home());
        makeFolder(home());
    }
    // The layout's data and configuration base folders, with the usual 0755 modes.
    void makeLibrary() {
        for (const auto& base : {testing::dataBase, testing::configBase}) {
            fs::path folder = home();
            for (const auto& part : fs::path(base)) {
                folder /= part;
                if (!isPresent(folder)) makeFolder(folder);
            }
        }
    }
};

TEST_F(GuardedFilesTest, ValidateWalksFromTheHomeDown) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& home)> setUp;
        std::string target;  // appended to the home path as text
        std::optional<bool> directory;
        const char* expected;  // "" when validation passes
        bool needsRoot = false;
    };
    const auto none = [](const fs::path&) {};
    const std::vector<Case> cases = {
        {"target and ancestors missing", none, "/Library/Application Support/a/b", false, ""},
        {"the home itself as a directory", none, "", true, ""},
        {"the home with a trailing separator", none, "/", true, ""},
        {"climbing out through ..", none, "/Library/../../elsewhere/file", false, outside},
        {"climbing out and back in", none, "/../home/Library", true, ""},
        {"a sibling that extends the home's name", none, "x/Library", std::nullopt, outside},
        {"a group-writable home", [](const fs::path& h) { ::chmod(h.c_str(), 0775); },
         "/Library/file", false, notDirectory},
        {"an other-writable home", [](const fs::path& h) { ::chmod(h.c_str(), 0757); }, "/Library",
         std::nullopt, notDirectory},
        {"a readable home and Library",
         [](const fs::path& h) {
             ::chmod(h.c_str(), 0755);
             makeFolder(h / "Library", 0755);
         },
         "/Library/file", false, ""},
        {"Library a link to an owned folder",
         [](const fs::path& h) {
             makeFolder(h / "real");
             fs::create_directory_symlink(h / "real", h / "Library");
         },
         "/Library/file", false, unsafe},
        {"a target with a second hard link",
         [](const fs::path& h) {
             writeFile(h / "file", "x");
             fs::create_hard_link(h / "file", h / "twin");
         },
         "/file", false, notFile},
        {"a folder where a file must be", [](const fs::path& h) { makeFolder(h / "file"); },
         "/file", false, notFile},
        {"a pipe where a file must be",
         [](const fs::path& h) { ::mkfifo((h / "file").c_str(), 0600); }, "/file", false, notFile},
        {"a file where a folder must be", [](const fs::path& h) { writeFile(h / "file", "x"); },
         "/file", true, notDirectory},
        {"a file as an ancestor", [](const fs::path& h) { writeFile(h / "file", "x"); },
         "/file/below", false, notDirectory},
        {"a group-writable target folder",
         [](const fs::path& h) { makeFolder(h / "folder", 0770); }, "/folder", true, notDirectory},
        {"a group-writable target with no type rule",
         [](const fs::path& h) { makeFolder(h / "folder", 0770); }, "/folder", std::nullopt, ""},
        {"a link as target with no type rule",
         [](const fs::path& h) {
             writeFile(h / "file", "x");
             fs::create_symlink(h / "file", h / "link");
         },
         "/link", std::nullopt, unsafe},
        {"a dangling link as target",
         [](const fs::path& h) { fs::create_symlink(h / "nowhere", h / "link"); }, "/link", false,
         unsafe},
        {"an ancestor of another user",
         [](const fs::path& h) {
             makeFolder(h / "Library");
             changeOwner(h / "Library", otherUser);
         },
         "/Library/file", false, unsafe, true},
        {"a target file of another user",
         [](const fs::path& h) {
             writeFile(h / "file", "x");
             changeOwner(h / "file", otherUser);
         },
         "/file", false, unsafe, true},
        {"a home of another user", [](const fs::path& h) { changeOwner(h, otherUser); }, "/file",
         false, unsafe, true},
    };
    const auto core = coreFor();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) continue;
        resetHome();
        c.setUp(home());
        const auto before = snapshot(realHome());
        EXPECT_EQ(refusal([&] { core.validate(home().string() + c.target, c.directory); }),
                  c.expected);
        EXPECT_EQ(snapshot(realHome()), before);
    }
}

// The same walk seen by an unprivileged user, in a child that dropped to uid 65534.
TEST_F(GuardedFilesTest, ValidateAsAnUnprivilegedUser) {
    REQUIRE_ROOT();
    const auto core = coreFor();
    const auto validate = [&](std::string target) {
        return inChild([&] { return refusal([&] { core.validate(target, false); }); }, otherUser);
    };
    // A home that root owns is not the unprivileged user's own.
    EXPECT_EQ(validate(home() / "file"), unsafe);

    // A folder of the user's own that even the user cannot search: lstat below it fails.
    changeOwner(home(), otherUser);
    makeFolder(home() / "Library", 0600);
    changeOwner(home() / "Library", otherUser);
    EXPECT_EQ(validate(home() / "Library/file"), "Cannot inspect destination.");
    EXPECT_EQ(validate(home() / "file"), "");
}

class MakeDirectoryTest : public GuardedFilesTest, public ::testing::WithParamInterface<mode_t> {};

TEST_P(MakeDirectoryTest, CreatesMissingFoldersTopDownAsPrivate) {
    makeLibrary();
    const mode_t saved = ::umask(GetParam());
    const auto core = coreFor();
    std::string failure;
    try {
        core.makeDirectory(core.manifest().parent_path());
        core.makeDirectory(core.installRoot());
    } catch (const std::exception& error) {
        failure = error.what();
    }
    ::umask(saved);
    ASSERT_EQ(failure, "");
    std::vector<fs::path> created{core.storeFolder(), core.installRoot()};
    for (auto folder = core.manifest().parent_path(); folder != home() / testing::configBase;
         folder = folder.parent_path())
        created.push_back(folder);
    for (const auto& folder : created) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(modeOf(folder), 0700u);
    }
    // Existing folders outside the store are accepted as they are.
    for (const auto& base : {testing::dataBase, testing::configBase}) {
        for (auto folder = home() / base; folder != home(); folder = folder.parent_path())
            EXPECT_EQ(modeOf(folder), 0755u) << folder;
    }
    // Existing private folders are fine the second time.
    EXPECT_EQ(refusal([&] { core.makeDirectory(core.installRoot()); }), "");
}

INSTANTIATE_TEST_SUITE_P(FileCreationMasks, MakeDirectoryTest,
                         ::testing::Values(mode_t{0}, mode_t{022}, mode_t{077}, mode_t{0777}));

TEST_F(GuardedFilesTest, MakeDirectoryCreatesTheWholeChainBelowAnEmptyHome) {
    const auto core = coreFor();
    core.makeDirectory(core.installRoot());
    for (auto folder = core.installRoot(); folder != home(); folder = folder.parent_path())
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
}

TEST_F(GuardedFilesTest, MakeDirectoryRefusesAStoreFolderThatIsNotPrivate) {
    const auto core = coreFor();
    const auto store = home() / testing::dataBase / "LumensnapStore";
    for (const auto& [folder, mode] :
         std::vector<std::pair<fs::path, mode_t>>{{store, 0750}, {core.installRoot(), 0701}}) {
        SCOPED_TRACE(folder);
        resetHome();
        makeLibrary();
        makeFolder(store, 0700);
        if (folder != store) makeFolder(folder, 0700);
        ::chmod(folder.c_str(), mode);
        EXPECT_EQ(refusal([&] { core.makeDirectory(core.installRoot()); }), privateFolder);
        EXPECT_EQ(modeOf(folder), mode);
    }
    EXPECT_FALSE(isPresent(core.installRoot() / "lumensnap-host"));
}

TEST_F(GuardedFilesTest, MakeDirectoryStopsAtAMissingHomeOrALinkedLibrary) {
    const std::string payload = "host";
    const InstallerCore absent(realHome() / "absent", configFor(payload), payload);
    EXPECT_EQ(refusal([&] { absent.makeDirectory(absent.installRoot()); }), noHome);
    EXPECT_FALSE(isPresent(realHome() / "absent"));

    const auto core = coreFor();
    makeFolder(home() / "real");
    fs::create_directory_symlink(home() / "real", home() / testing::topOfDataBase());
    EXPECT_EQ(refusal([&] { core.makeDirectory(core.installRoot()); }), unsafe);
    EXPECT_TRUE(entries(home() / "real").empty());
}

TEST_F(GuardedFilesTest, ReadIsBoundedAt32MiB) {
    const auto core = coreFor();
    const auto file = home() / "file";
    writeFile(file, "");
    fs::resize_file(file, readBound);
    const auto whole = core.read(file);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->size(), readBound);

    fs::resize_file(file, readBound + 1);
    EXPECT_EQ(refusal([&] { core.read(file); }), tooLarge);
}

TEST_F(GuardedFilesTest, ReadGivesNothingForAMissingFileAndRefusesLinks) {
    const auto core = coreFor();
    EXPECT_EQ(core.read(home() / "missing"), std::nullopt);
    EXPECT_EQ(core.read(home() / "missing/below"), std::nullopt);
    writeFile(home() / "file", "content");
    EXPECT_EQ(core.read(home() / "file"), std::optional<std::string>("content"));
    writeFile(home() / "empty", "");
    EXPECT_EQ(core.read(home() / "empty"), std::optional<std::string>(""));
    fs::create_symlink(home() / "file", home() / "link");
    EXPECT_EQ(refusal([&] { core.read(home() / "link"); }), unsafe);

    // ".." is taken lexically, as validated, never after a link the system would follow.
    fs::create_directories(realHome() / "outside/sub");
    writeFile(realHome() / "outside/file", "outside");
    fs::create_directory_symlink(realHome() / "outside/sub", home() / "Library");
    EXPECT_EQ(core.read(home() / "Library/../file"), std::optional<std::string>("content"));
}

TEST_F(GuardedFilesTest, WriteEndsWithExactlyTheModeWhateverTheMask) {
    const auto core = coreFor();
    struct Case {
        mode_t mask;
        mode_t mode;
    };
    for (const auto [mask, mode] : {Case{077, 0600}, Case{077, 0700}, Case{0, 0600}, Case{0, 0700},
                                    Case{0777, 0700}, Case{0, 0644}}) {
        SCOPED_TRACE(::testing::Message() << "umask " << std::oct << mask << " mode " << mode);
        resetHome();
        const mode_t saved = ::umask(mask);
        std::string failure = "";
        try {
            core.write("new bytes", home() / "file", mode);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        ::umask(saved);
        ASSERT_EQ(failure, "");
        EXPECT_EQ(readFile(home() / "file"), "new bytes");
        EXPECT_EQ(modeOf(home() / "file"), mode);
        EXPECT_EQ(entries(home()), std::vector<std::string>{"file"});  // no temporary file left
    }
}

TEST_F(GuardedFilesTest, WriteReplacesTheFileByARename) {
    const auto core = coreFor();
    const auto file = home() / "file";
    writeFile(file, "old", 0644);
    const auto before = fs::status(file);
    struct stat old {};
    ::lstat(file.c_str(), &old);
    core.write("new", file, 0600);
    struct stat now {};
    ::lstat(file.c_str(), &now);
    EXPECT_NE(now.st_ino, old.st_ino);  // a new file took the name; the old one was never opened
    EXPECT_EQ(readFile(file), "new");
    EXPECT_EQ(modeOf(file), 0600u);
}

TEST_F(GuardedFilesTest, WriteRefusesAnUnsafeDestinationAndNeedsItsFolder) {
    const auto core = coreFor();
    writeFile(home() / "file", "old");
    fs::create_hard_link(home() / "file", home() / "twin");
    EXPECT_EQ(refusal([&] { core.write("new", home() / "file", 0600); }), notFile);
    EXPECT_EQ(readFile(home() / "twin"), "old");

    try {
        core.write("new", home() / "missing/file", 0600);
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
    }
    EXPECT_EQ(entries(home()), (std::vector<std::string>{"file", "twin"}));
}

// A full disk, for real: the file size limit makes the write fail part-way.
TEST_F(GuardedFilesTest, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
    const auto core = coreFor();
    const auto file = home() / "file";
    writeFile(file, "old content");
    const auto outcome = inChild(
        [&]() -> std::string {
            try {
                core.write(std::string(4096, 'n'), file, 0600);
                return "written";
            } catch (const std::system_error& error) {
                return "errno " + std::to_string(error.code().value());
            }
        },
        std::nullopt, 1000);
    EXPECT_EQ(outcome, "errno " + std::to_string(EFBIG));
    EXPECT_EQ(readFile(file), "old content");
    EXPECT_EQ(entries(home()), std::vector<std::string>{"file"});
}

}  // namespace
}  // namespace lumensnap::installer
