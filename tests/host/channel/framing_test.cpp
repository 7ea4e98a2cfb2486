#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "host/channel/framing.h"
#include "host/common/bridge_error.h"
#include "host/common/limits.h"

namespace lumensnap::host {
namespace {

using namespace std::chrono_literals;

std::string frame(const std::string& body) {
    std::string out;
    const auto length = static_cast<std::uint32_t>(body.size());
    for (int shift = 0; shift < 32; shift += 8) out.push_back(char((length >> shift) & 0xff));
    return out + body;
}

// A pipe standing in for the browser: the test writes what the host reads.
struct Pipe {
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        readEnd = fds[0];
        writeEnd = fds[1];
        ::fcntl(readEnd, F_SETPIPE_SZ, 1 << 20);
    }
    ~Pipe() {
        closeWrite();
        ::close(readEnd);
    }
    void write(const std::string& bytes) {
        ASSERT_EQ(::write(writeEnd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    void closeWrite() {
        if (writeEnd >= 0) ::close(writeEnd);
        writeEnd = -1;
    }
    std::string readAll() {
        std::string out;
        char buffer[65536];
        ssize_t got;
        while ((got = ::read(readEnd, buffer, sizeof buffer)) > 0) out.append(buffer, got);
        return out;
    }
    int readEnd = -1;
    int writeEnd = -1;
};

// What a readMessage call ends with: a refusal text, a platform error, or a message.
std::string outcome(Channel& channel) {
    try {
        const auto message = channel.readMessage();
        if (!message) return "nothing";
        return "object of " + std::to_string(message->size());
    } catch (const BridgeError& error) {
        return error.message;
    } catch (const std::exception&) {
        return "platform error";
    }
}

TEST(Framing, ReadMessageOutcomes) {
    const std::string largest = "{\"k\":\"" + std::string(262'144 - 8, 'a') + "\"}";
    ASSERT_EQ(largest.size(), 262'144u);
    const struct {
        const char* name;
        std::string input;
        std::string expected;
    } cases[] = {
        {"closed before any byte", "", "nothing"},
        {"closed after two length bytes", std::string("\x05\x00", 2), "Incomplete native message."},
        {"closed inside the body", frame("{}").substr(0, 5), "Incomplete native message."},
        {"length zero", std::string(4, '\0'), "Native message exceeds the bounded protocol limit."},
        {"largest body", frame(largest), "object of 1"},
        {"one byte too long", frame(largest).substr(0, 4).replace(0, 1, "\x01"),
         "Native message exceeds the bounded protocol limit."},
        {"array", frame("[]"), "Expected a JSON object."},
        {"empty object", frame("{}"), "object of 0"},
        {"scalar", frame("7"), "platform error"},
        {"unfinished object", frame("{"), "platform error"},
        {"two documents", frame("{} {}"), "platform error"},
        {"invalid UTF-8", frame("{\"a\":\"\xff\"}"), "platform error"},
        {"lone surrogate", frame(R"({"a":"\ud800"})"), "platform error"},
        {"integer past 2^64", frame(R"({"a":18446744073709551616})"), "object of 1"},
        {"number past the doubles", frame(R"({"a":1e400,"b":2})"), "object of 2"},
        {"malformed long number", frame(R"({"a":--18446744073709551616})"), "platform error"},
        {"leading zero", frame(R"({"a":0184467440737095516160})"), "platform error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe pipe;
        pipe.write(c.input);
        pipe.closeWrite();
        Channel channel(pipe.readEnd, -1, 200ms);
        EXPECT_EQ(outcome(channel), c.expected);
    }
}

TEST(Framing, ALengthPastTheLimitIsRefusedBeforeTheBodyIsRead) {
    Pipe pipe;
    pipe.write(std::string("\x01\x00\x04\x00", 4) + "{}");
    Channel channel(pipe.readEnd, -1, 200ms);
    EXPECT_EQ(outcome(channel), "Native message exceeds the bounded protocol limit.");
    char rest[2];
    EXPECT_EQ(::read(pipe.readEnd, rest, 2), 2);
}

TEST(Framing, ABodyInPiecesWithPausesIsAssembled) {
    Pipe pipe;
    const std::string bytes = frame(R"({"op":"hello","v":1})");
    std::thread writer([&] {
        for (char c : bytes) {
            pipe.write(std::string(1, c));
            std::this_thread::sleep_for(5ms);
        }
    });
    Channel channel(pipe.readEnd, -1, 300ms);
    EXPECT_EQ(outcome(channel), "object of 2");
    writer.join();
}

TEST(Framing, SilenceTimesOut) {
    Pipe pipe;
    Channel channel(pipe.readEnd, -1, 50ms);
    EXPECT_EQ(outcome(channel), "Native transfer timed out.");
    pipe.write(std::string("\x02\x00", 2));
    EXPECT_EQ(outcome(channel), "Native transfer timed out.");
}

// A peer that stops reading: the write waits as long as a read would, then
// gives up, and every later reply fails at once.
TEST(Framing, AStalledPeerTimesTheWriteOut) {
    Pipe pipe;
    ::fcntl(pipe.writeEnd, F_SETPIPE_SZ, 4096);
    Channel channel(-1, pipe.writeEnd, 100ms);
    const Reply reply{{"s", std::string(10'000, 'x')}};
    const auto start = std::chrono::steady_clock::now();
    std::string refusal;
    try {
        channel.send(reply);
    } catch (const BridgeError& error) {
        refusal = error.message;
    }
    EXPECT_EQ(refusal, "Native transfer timed out.");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    char room[64];
    ASSERT_EQ(::read(pipe.readEnd, room, sizeof room), ssize_t(sizeof room));
    try {
        channel.send(Reply{{"ok", false}});
        ADD_FAILURE() << "a reply after a stalled write";
    } catch (const BridgeError& error) {
        EXPECT_EQ(error.message, "Native transfer timed out.");
    }
    pipe.closeWrite();
    EXPECT_EQ(pipe.readAll().size(), 4096u - sizeof room);
}

// The browser can then write the largest message in one go; a pipe that has
// more room already keeps it.
TEST(Framing, TheInputPipeHoldsAWholeMessageAndNeverShrinks) {
    const int wholeMessage = static_cast<int>(maxMessage + 4);
    for (const int before : {4096, 65536, 1 << 20}) {
        Pipe pipe;
        ASSERT_GE(::fcntl(pipe.readEnd, F_SETPIPE_SZ, before), before);
        Channel channel(pipe.readEnd, -1, 100ms);
        const int after = ::fcntl(pipe.readEnd, F_GETPIPE_SZ);
        EXPECT_GE(after, std::max(before, wholeMessage)) << "from " << before;
        EXPECT_LE(after, std::max(before, 2 * wholeMessage)) << "from " << before;
    }
}

TEST(Framing, SendWritesCompactJsonWithSortedKeys) {
    Pipe pipe;
    Channel channel(-1, pipe.writeEnd);
    channel.send(Reply{{"z", 1}, {"a", true}, {"m", {1, 2}}});
    pipe.closeWrite();
    EXPECT_EQ(pipe.readAll(), frame(R"({"a":true,"m":[1,2],"z":1})"));
}

TEST(Framing, ReplySizeBoundary) {
    for (const std::size_t jsonSize :
         {std::size_t(300), std::size_t(1'048'575), std::size_t(1'048'576)}) {
        SCOPED_TRACE(jsonSize);
        Pipe pipe;
        const Reply reply{{"s", std::string(jsonSize - 8, 'x')}};
        ASSERT_EQ(reply.dump().size(), jsonSize);
        Channel channel(-1, pipe.writeEnd);
        std::string written;
        std::thread reader([&] { written = pipe.readAll(); });
        std::string refusal;
        try {
            channel.send(reply);
        } catch (const BridgeError& error) {
            refusal = error.message;
        }
        pipe.closeWrite();
        reader.join();
        if (jsonSize > 1'048'575) {
            EXPECT_EQ(refusal, "Response too large.");
            EXPECT_TRUE(written.empty());
        } else {
            EXPECT_EQ(refusal, "");
            EXPECT_EQ(written, frame(reply.dump()));
        }
        if (jsonSize == 300) {
            EXPECT_EQ(written.substr(0, 4), std::string("\x2C\x01\x00\x00", 4));
        }
    }
}

}  // namespace
}  // namespace lumensnap::host
