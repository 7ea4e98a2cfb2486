#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "host/common/bridge_error.h"
#include "host/common/system_calls.h"
#include "tests/support/host_process.h"

namespace lumensnap::host {

namespace fs = std::filesystem;

// A fresh home folder for each test.
class StorageTest : public ::testing::Test {
  protected:
    fs::path caches() const { return testing::cacheBaseIn(home.path()); }
    fs::path root() const { return testing::cacheRootIn(home.path()); }
    fs::path store() const { return root().parent_path(); }

    // Makes the store folder and the root as the host would.
    void makeRoot() {
        fs::create_directories(root());
        ::chmod(store().c_str(), 0700);
        ::chmod(root().c_str(), 0700);
    }

    // The root opened as the host holds it.
    FileDescriptor rootFolder() const {
        return FileDescriptor(::open(root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }

    testing::TemporaryHome home;
};

inline void writeFile(const fs::path& path, std::size_t size) {
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

// Sets a path's modification time to the given number of seconds ago.
inline void age(const fs::path& path, long seconds) {
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - seconds;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Ownership cases need root to hand a file to another user.
inline bool canChown() {
    return ::geteuid() == 0;
}
constexpr uid_t otherUser = 65534;

// The refusal a call throws: its BridgeError text, "platform error", or "" on success.
template <typename Call>
std::string outcomeOf(Call call) {
    try {
        call();
    } catch (const BridgeError& error) {
        return error.message;
    } catch (const std::exception&) {
        return "platform error";
    }
    return "";
}

}  // namespace lumensnap::host
