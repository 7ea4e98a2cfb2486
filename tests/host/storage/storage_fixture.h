#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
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

// What `call` returns, run in a forked child so that what it changes about the process (its
// limits, its user) stays there; as `user` when given, which needs root.
inline std::string inChild(const std::function<std::string()>& call,
                           std::optional<uid_t> user = std::nullopt) {
    int out[2];
    if (::pipe(out) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        std::string text = "cannot drop privileges";
        if (!user || (::setgroups(0, nullptr) == 0 && ::setgid(*user) == 0 && ::setuid(*user) == 0))
            text = call();
        (void)writeAll(out[1], std::span(text));
        ::_exit(0);
    }
    ::close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
    ::close(out[0]);
    ::waitpid(child, nullptr, 0);
    return text;
}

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
