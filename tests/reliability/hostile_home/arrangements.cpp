#include "tests/reliability/hostile_home/arrangements.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "host/storage/image_names.h"

namespace lumensnap::reliability {

namespace fs = std::filesystem;

namespace {

void check(int result, const std::string& what) {
    if (result != 0) throw std::system_error(errno, std::generic_category(), what);
}

void writeFile(const fs::path& path, const std::string& bytes, mode_t mode) {
    std::ofstream(path, std::ios::binary) << bytes;
    check(::chmod(path.c_str(), mode), "chmod " + path.string());
}

bool isPresent(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// The item the arrangement changes: the one there, or a fresh private one.
void ensureItem(Shape shape, const fs::path& location, const std::string& fileBytes) {
    if (isPresent(location)) return;
    if (shape == Shape::folder)
        check(::mkdir(location.c_str(), 0700), "mkdir " + location.string());
    else
        writeFile(location, fileBytes, 0600);
}

void removeItem(const fs::path& location) {
    std::error_code ignored;
    fs::remove_all(location, ignored);
}

void addModeBits(const fs::path& location, mode_t bits) {
    struct stat status {};
    check(::lstat(location.c_str(), &status), "lstat " + location.string());
    check(::chmod(location.c_str(), (status.st_mode & 07777) | bits), "chmod " + location.string());
}

}  // namespace

const std::vector<Arrangement>& allArrangements() {
    static const std::vector<Arrangement> all{
        Arrangement::linkToVictim,
        Arrangement::linkToPrivateCopy,
        Arrangement::hardLinkToVictim,
        Arrangement::otherOwner,
        Arrangement::groupWritable,
        Arrangement::otherWritable,
        Arrangement::fifo,
        Arrangement::socket,
        Arrangement::folderForFile,
        Arrangement::fileForFolder,
    };
    return all;
}

std::string nameOf(Arrangement arrangement) {
    switch (arrangement) {
        case Arrangement::linkToVictim:
            return "link to a victim";
        case Arrangement::linkToPrivateCopy:
            return "link to a private copy";
        case Arrangement::hardLinkToVictim:
            return "hard link to a victim";
        case Arrangement::otherOwner:
            return "another owner";
        case Arrangement::groupWritable:
            return "group-writable";
        case Arrangement::otherWritable:
            return "other-writable";
        case Arrangement::fifo:
            return "FIFO";
        case Arrangement::socket:
            return "socket";
        case Arrangement::folderForFile:
            return "folder for a file";
        case Arrangement::fileForFolder:
            return "file for a folder";
    }
    return "?";
}

bool appliesTo(Arrangement arrangement, Shape shape) {
    if (arrangement == Arrangement::hardLinkToVictim || arrangement == Arrangement::folderForFile)
        return shape == Shape::file;
    if (arrangement == Arrangement::fileForFolder) return shape == Shape::folder;
    return true;
}

Victims makeVictims(const fs::path& sandbox) {
    Victims victims{sandbox / "outside", sandbox / "outside/victim.txt",
                    sandbox / "outside/victim-folder"};
    check(::mkdir(victims.outside.c_str(), 0755), "mkdir outside");
    writeFile(victims.file, "a file that belongs to somebody else\n", 0644);
    check(::mkdir(victims.folder.c_str(), 0755), "mkdir victim folder");
    // Names a host batch would hold, so that following a link into the folder shows.
    const auto image =
        host::imageFileName({2026, 12, 18, 12, 40, 12}, "0f8fad5b-d9cb-469f-a165-70867728950e", 1);
    writeFile(victims.folder / image, "\x89PNG not ours", 0644);
    writeFile(victims.folder / "notes.txt", "private notes\n", 0644);
    return victims;
}

void plant(Arrangement arrangement, Shape shape, const fs::path& location, const Victims& victims,
           const std::string& fileBytes) {
    const fs::path victim = shape == Shape::folder ? victims.folder : victims.file;
    switch (arrangement) {
        case Arrangement::linkToVictim:
            removeItem(location);
            check(::symlink(victim.c_str(), location.c_str()), "symlink " + location.string());
            return;
        case Arrangement::linkToPrivateCopy: {
            const fs::path copy = victims.outside / ("copy-of-" + location.filename().string());
            ensureItem(shape, location, fileBytes);
            fs::rename(location, copy);
            check(::symlink(copy.c_str(), location.c_str()), "symlink " + location.string());
            return;
        }
        case Arrangement::hardLinkToVictim:
            removeItem(location);
            check(::link(victim.c_str(), location.c_str()), "link " + location.string());
            return;
        case Arrangement::otherOwner:
            ensureItem(shape, location, fileBytes);
            check(::lchown(location.c_str(), otherUser, otherUser), "chown " + location.string());
            return;
        case Arrangement::groupWritable:
            ensureItem(shape, location, fileBytes);
            addModeBits(location, 020);
            return;
        case Arrangement::otherWritable:
            ensureItem(shape, location, fileBytes);
            addModeBits(location, 002);
            return;
        case Arrangement::fifo:
            removeItem(location);
            check(::mkfifo(location.c_str(), 0600), "mkfifo " + location.string());
            return;
        case Arrangement::socket:
            removeItem(location);
            check(::mknod(location.c_str(), S_IFSOCK | 0600, 0), "mknod " + location.string());
            return;
        case Arrangement::folderForFile:
            removeItem(location);
            check(::mkdir(location.c_str(), 0700), "mkdir " + location.string());
            return;
        case Arrangement::fileForFolder:
            removeItem(location);
            writeFile(location, "not a folder\n", 0600);
            return;
    }
}

}  // namespace lumensnap::reliability
