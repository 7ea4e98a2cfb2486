// lumensnap-send as its users run it: the built program, the built host, real
// files in a private home, and the clipboard read back by xclip.
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/common/limits.h"
#include "layout/platform_layout.h"
#include "tests/support/host_process.h"
#include "tests/support/stored_images.h"

namespace lumensnap::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

struct SendRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::vector<std::string> childEnvironment(const fs::path& home) {
    std::vector<std::string> environment{"HOME=" + home.string(), "PATH=/usr/bin:/bin"};
    for (const char* name : {"DISPLAY", "ASAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            environment.push_back(std::string(name) + "=" + value);
    return environment;
}

// Runs the built lumensnap-send to its end; stderr is a pipe or, when asked, a terminal.
SendRun runSend(const std::vector<std::string>& arguments, const fs::path& home,
                bool stderrIsTerminal = false) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (stderrIsTerminal) {
        if (::openpty(&err[0], &err[1], nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty");
        ::fcntl(err[0], F_SETFD, FD_CLOEXEC);
        ::fcntl(err[1], F_SETFD, FD_CLOEXEC);
    } else if (::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> argv{LUMENSNAP_SEND_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argvPointers;
    for (auto& argument : argv) argvPointers.push_back(argument.data());
    argvPointers.push_back(nullptr);
    auto environment = childEnvironment(home);
    std::vector<char*> environmentPointers;
    for (auto& entry : environment) environmentPointers.push_back(entry.data());
    environmentPointers.push_back(nullptr);
    pid_t child = -1;
    const int error = ::posix_spawn(&child, argv[0].c_str(), &actions, nullptr, argvPointers.data(),
                                    environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (error != 0) throw std::runtime_error("cannot start lumensnap-send");

    SendRun run;
    pollfd streams[2]{{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2]{&run.out, &run.err};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        if (::poll(streams, 2, 1000) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (streams[i].fd < 0 || !(streams[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            const ssize_t got = ::read(streams[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(got));
            } else {  // end of file, or EIO once a terminal has no writer left
                ::close(streams[i].fd);
                streams[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& stream : streams)
        if (stream.fd >= 0) ::close(stream.fd);
    int status = 0;
    if (open > 0) ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// An RGB PNG with a pattern that compresses badly, so that sizes grow with the area.
std::string writePng(const fs::path& path, unsigned width, unsigned height, unsigned seed) {
    std::vector<unsigned char> pixels(std::size_t(width) * height * 3);
    unsigned state = seed * 2654435761u + 1;
    for (auto& sample : pixels) {
        state = state * 1103515245u + 12345u;
        sample = static_cast<unsigned char>(state >> 16);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr))
        throw std::runtime_error("cannot write " + path.string());
    return readFile(path);
}

std::vector<fs::path> batchFolders(const fs::path& root) {
    std::vector<fs::path> found;
    if (!fs::exists(root)) return found;
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.path().filename().string().starts_with("batch-") ||
            entry.path().filename().string().starts_with("partial-"))
            found.push_back(entry.path());
    return found;
}

std::string readClipboardURIs() {
    std::string text;
    FILE* xclip = ::popen("xclip -selection clipboard -t text/uri-list -o", "r");
    if (!xclip) return text;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, xclip)) > 0) text.append(buffer, got);
    ::pclose(xclip);
    return text;
}

class SendProcess : public ::testing::Test {
  protected:
    TemporaryHome home;
    fs::path file(const std::string& name) const { return home.path() / name; }
};

TEST_F(SendProcess, HelloPrintsTheHostsReplyAndTouchesNoStorage) {
    const auto run = runSend({"--hello"}, home.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, R"({"ok":true,"origin":")" + host::allowedOrigin + R"(","platform":")" +
                           std::string(layout::helloPlatform) +
                           R"(","protocol":1,"version":"0.4.0"})" + "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(fs::exists(home.cacheRoot().parent_path()));
}

TEST_F(SendProcess, AHostThatRefusesTheOriginEndsWithStatus1AndSaysSo) {
    const auto run = runSend({"--origin", "chrome-extension://abc/", "--hello"}, home.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Lumensnap: caller origin rejected.\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("lumensnap-send: the host ended without a reply (exit status 1)"),
              std::string::npos)
        << run.err;
}

TEST_F(SendProcess, AnUnreadableFileIsRefusedBeforeAnyHostStarts) {
    // A stand-in host that leaves a mark when it is started at all.
    const fs::path marker = file("host-started");
    const fs::path fakeHost = file("fake-host");
    std::ofstream(fakeHost) << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
    fs::permissions(fakeHost, fs::perms::owner_all);
    writePng(file("good.png"), 4, 4, 1);
    fs::create_directory(file("folder.png"));

    for (const std::string bad : {"missing.png", "folder.png"}) {
        const auto run =
            runSend({"--host", fakeHost.string(), file("good.png").string(), file(bad).string()},
                    home.path());
        EXPECT_EQ(run.status, 1) << bad;
        EXPECT_EQ(run.out, "") << bad;
        EXPECT_NE(run.err.find("lumensnap-send: cannot read " + file(bad).string()),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(fs::exists(marker)) << bad;
    }
}

TEST_F(SendProcess, SendsTheBatchInOrderAndTheClipboardHoldsItsFiles) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under tests/with-display";
    // The first image needs many chunks at this chunk size; the others fit in one.
    const std::vector<std::string> pngs{writePng(file("wide.png"), 90, 30, 1),
                                        writePng(file("small.png"), 3, 2, 2),
                                        writePng(file("tall.png"), 10, 60, 3)};
    ASSERT_GT(pngs[0].size(), 5'000u);

    const auto run = runSend({"--chunk", "1000", file("wide.png").string(),
                              file("small.png").string(), file("tall.png").string()},
                             home.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "no progress line without a terminal";
    ASSERT_EQ(run.out.back(), '\n');
    const Json reply = Json::parse(run.out);
    const auto batches = batchFolders(home.cacheRoot());
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_TRUE(batches[0].filename().string().starts_with("batch-"));
    const auto names = imageNamesIn(batches[0], 3);
    EXPECT_EQ(reply, (Json{{"ok", true},
                           {"count", 3},
                           {"order", names},
                           {"dimensions", {{90, 30}, {3, 2}, {10, 60}}},
                           {"bytes", pngs[0].size() + pngs[1].size() + pngs[2].size()}}));

    std::string expectedURIs;
    for (std::size_t i = 0; i < pngs.size(); ++i) {
        const fs::path stored = batches[0] / names[i];
        EXPECT_EQ(readFile(stored), pngs[i]) << stored;
        expectedURIs += "file://" + stored.string() + "\r\n";
    }
    EXPECT_EQ(readClipboardURIs(), expectedURIs);
}

TEST_F(SendProcess, ShowsProgressOnlyOnATerminal) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under tests/with-display";
    const auto first = writePng(file("a.png"), 40, 40, 4);
    const auto second = writePng(file("b.png"), 8, 8, 5);
    const auto run = runSend({"--chunk", "999", file("a.png").string(), file("b.png").string()},
                             home.path(), true);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("\rimage 1 of 2, 999 of " + std::to_string(first.size()) + " bytes, "),
              std::string::npos)
        << run.err;
    const std::string last = "image 2 of 2, " + std::to_string(second.size()) + " of " +
                             std::to_string(second.size()) + " bytes, ";
    EXPECT_NE(run.err.find(last), std::string::npos) << run.err;
    EXPECT_EQ(run.err.back(), '\n');
    EXPECT_EQ(run.out.front(), '{');
}

TEST_F(SendProcess, AHostRefusalEndsWithStatus1AndTheHostsTextAndNoBatchLeft) {
    writePng(file("good.png"), 4, 4, 6);
    std::ofstream(file("not.png")) << std::string(100, 'x');
    std::ofstream(file("tiny.png")) << "0123456789";
    std::vector<std::string> fortyOne;
    for (int i = 0; i < 41; ++i) fortyOne.push_back(file("good.png").string());

    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{file("good.png").string(), file("not.png").string()},
         "PNG signature, dimensions or size is invalid."},
        {{file("tiny.png").string()}, "Image order or size limit failed."},
        {fortyOne, "Expected 1\u201340 PNGs."},
    };
    for (const auto& [arguments, message] : cases) {
        const auto run = runSend(arguments, home.path());
        EXPECT_EQ(run.status, 1) << message;
        EXPECT_EQ(run.out, "") << message;
        EXPECT_EQ(run.err, "lumensnap-send: " + message + "\n");
        EXPECT_TRUE(batchFolders(home.cacheRoot()).empty()) << message;
    }
}

}  // namespace
}  // namespace lumensnap::testing
