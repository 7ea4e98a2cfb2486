// A peer that stops reading the replies must not hold the host forever.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "host/app/message_loop.h"
#include "host/clipboard/memory_clipboard.h"

namespace lumensnap::host {
namespace {

using namespace std::chrono_literals;

TEST(MessageLoop, APeerThatStopsReadingEndsTheHostWithStatusOne) {
    // Far more "hello" messages than the small pipe can hold replies for.
    const std::string body = R"({"op":"hello","v":1})";
    std::string input;
    for (int i = 0; i < 2000; ++i) {
        input.push_back(char(body.size()));
        input.append(3, '\0');
        input += body;
    }
    const int in = ::memfd_create("peer-input", MFD_CLOEXEC);
    ASSERT_GE(in, 0);
    ASSERT_EQ(::write(in, input.data(), input.size()), ssize_t(input.size()));
    ::lseek(in, 0, SEEK_SET);
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ::fcntl(out[1], F_SETPIPE_SZ, 4096);

    const auto start = std::chrono::steady_clock::now();
    int status;
    {
        Channel channel(in, out[1], 100ms);
        MemoryClipboard clipboard;
        status = runMessageLoop(channel, clipboard);
    }
    EXPECT_EQ(status, 1);
    // One wait for the stalled reply; the error reply then fails at once.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    ::close(in);
    ::close(out[0]);
    ::close(out[1]);
}

}  // namespace
}  // namespace lumensnap::host
