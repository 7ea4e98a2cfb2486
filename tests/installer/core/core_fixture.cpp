#include "tests/installer/core/core_fixture.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "installer/core/digest.h"

namespace lumensnap::installer::testing {

namespace {

[[noreturn]] void systemFailure(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

ReleaseConfig configFor(const std::string& payload, std::string version) {
    return ReleaseConfig{
        .version = std::move(version),
        .extensionID = std::string(testExtensionID),
        .hostSHA256 = digest(payload),
        .production = false,
        .distributionReady = std::nullopt,
    };
}

void CoreTest::SetUp() {
    char pattern[] = "/tmp/lumensnap-core-XXXXXX";
    if (!::mkdtemp(pattern)) systemFailure("mkdtemp");
    root = pattern;
    ::chmod(root.c_str(), 0755);
    makeFolder(home());
    if (const char* saved = std::getenv("HOME")) savedHome = saved;
    ::setenv("HOME", root.c_str(), 1);
}

void CoreTest::TearDown() {
    if (savedHome)
        ::setenv("HOME", savedHome->c_str(), 1);
    else
        ::unsetenv("HOME");
    std::error_code ignored;
    // Tests leave folders without permissions; make everything removable first.
    ::chmod(root.c_str(), 0700);
    for (auto it = std::filesystem::recursive_directory_iterator(
             root, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (!it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(root, ignored);
}

InstallerCore CoreTest::coreFor(const std::string& payload, std::string version) const {
    return InstallerCore(home(), configFor(payload, std::move(version)), payload);
}

std::string refusal(const std::function<void()>& call) {
    try {
        call();
    } catch (const InstallFailure& failure) {
        return failure.message;
    }
    return "";
}

std::string inChild(const std::function<std::string()>& work, std::optional<uid_t> user,
                    std::optional<off_t> fileSizeLimit) {
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) systemFailure("pipe");
    const pid_t child = ::fork();
    if (child < 0) systemFailure("fork");
    if (child == 0) {
        ::close(channel[0]);
        std::string result;
        try {
            if (user &&
                (::setgroups(0, nullptr) != 0 || ::setgid(*user) != 0 || ::setuid(*user) != 0))
                systemFailure("drop privileges");
            if (fileSizeLimit) {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{static_cast<rlim_t>(*fileSizeLimit),
                                   static_cast<rlim_t>(*fileSizeLimit)};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) systemFailure("setrlimit");
            }
            result = work();
        } catch (const std::exception& error) {
            result = std::string("threw: ") + error.what();
        }
        const char* data = result.data();
        std::size_t left = result.size();
        while (left > 0) {
            const ssize_t put = ::write(channel[1], data, left);
            if (put <= 0) break;
            data += put;
            left -= static_cast<std::size_t>(put);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string result;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        result.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child ended abnormally: " + std::to_string(status);
    return result;
}

std::string failureInChild(const std::function<void()>& call, std::optional<off_t> fileSizeLimit) {
    return inChild(
        [&]() -> std::string {
            try {
                call();
                return "succeeded";
            } catch (const std::system_error& error) {
                return "errno " + std::to_string(error.code().value());
            } catch (const InstallFailure& failure) {
                return failure.message;
            }
        },
        std::nullopt, fileSizeLimit);
}

void writeFile(const std::filesystem::path& path, const std::string& bytes, mode_t mode) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
        if (!out) throw std::runtime_error("cannot write " + path.string());
    }
    if (::chmod(path.c_str(), mode) != 0) systemFailure("chmod");
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

unsigned modeOf(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

bool isPresent(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

void makeFolder(const std::filesystem::path& path, mode_t mode) {
    if (::mkdir(path.c_str(), mode) != 0) systemFailure("mkdir " + path.string());
    if (::chmod(path.c_str(), mode) != 0) systemFailure("chmod " + path.string());
}

void changeOwner(const std::filesystem::path& path, uid_t user) {
    if (::lchown(path.c_str(), user, static_cast<gid_t>(-1)) != 0)
        systemFailure("chown " + path.string());
}

std::vector<std::string> entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

InstalledFiles contentsOf(const InstallerCore& core) {
    return {readFile(core.binary()), readFile(core.manifest()), readFile(core.receipt())};
}

}  // namespace lumensnap::installer::testing
