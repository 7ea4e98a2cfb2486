// One reader's copy of a target written through a real pipe, from a target
// made up here: how much of it is pulled at a time, and when the send gives up.
#include "host/clipboard/wayland/pending_send.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace lumensnap::testing {
namespace {

using namespace std::chrono_literals;
using host::PendingSend;
using Clock = std::chrono::steady_clock;

// Bytes of a counting pattern, made as they are asked for; remembers what was asked.
class CountingTarget : public host::TargetReader {
  public:
    explicit CountingTarget(std::uint64_t bytes, std::uint64_t failAt = UINT64_MAX)
        : bytes(bytes), failAt(failAt) {}

    std::uint64_t size() const override { return bytes; }
    std::size_t read(std::span<char> into) override {
        if (given >= failAt) throw std::system_error(ENOENT, std::generic_category(), "gone");
        largestAsk = std::max(largestAsk, into.size());
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), bytes - given));
        for (std::size_t i = 0; i < count; ++i) into[i] = patternAt(given + i);
        given += count;
        return count;
    }

    static char patternAt(std::uint64_t offset) { return static_cast<char>(offset % 251); }

    std::uint64_t given = 0;
    std::size_t largestAsk = 0;

  private:
    std::uint64_t bytes;
    std::uint64_t failAt;
};

// The reader's side of the pipe that a send writes to.
class Reader {
  public:
    Reader() {
        ::signal(SIGPIPE, SIG_IGN);  // as in the holder: a reader gone is an error, not death
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
        readEnd = ends[0];
        writeEnd = ends[1];
        ::fcntl(readEnd, F_SETFL, O_NONBLOCK);
    }
    ~Reader() {
        close();
        if (writeEnd >= 0) ::close(writeEnd);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // A send of target to this reader, which owns the write end from here on.
    std::unique_ptr<PendingSend> send(std::unique_ptr<host::TargetReader> target,
                                      std::chrono::milliseconds step) {
        return std::make_unique<PendingSend>(std::exchange(writeEnd, -1), std::move(target), step);
    }

    // Takes what the pipe holds now, at most limit bytes.
    void take(std::size_t limit = SIZE_MAX) {
        char chunk[65536];
        while (limit > 0) {
            const ssize_t got = ::read(readEnd, chunk, std::min(limit, sizeof chunk));
            if (got <= 0) return;
            received.append(chunk, static_cast<std::size_t>(got));
            limit -= static_cast<std::size_t>(got);
        }
    }

    // Whether the writer has closed its end, once what the pipe held is taken.
    bool ended() {
        take();
        char byte;
        return ::read(readEnd, &byte, 1) == 0;
    }

    bool receivedThePattern() const {
        for (std::size_t i = 0; i < received.size(); ++i)
            if (received[i] != CountingTarget::patternAt(i)) return false;
        return true;
    }

    std::size_t capacity() const {
        return static_cast<std::size_t>(::fcntl(readEnd, F_GETPIPE_SZ));
    }
    bool resize(std::size_t bytes) { return ::fcntl(readEnd, F_SETPIPE_SZ, int(bytes)) >= 0; }
    void close() {
        if (readEnd >= 0) ::close(readEnd);
        readEnd = -1;
    }

    std::string received;

  private:
    int readEnd = -1;
    int writeEnd = -1;
};

TEST(PendingSendTest, AReaderThatStopsCostsOneBufferAndIsGivenUpAtItsStepDeadline) {
    Reader reader;
    auto made = std::make_unique<CountingTarget>(100u << 20);
    const CountingTarget& target = *made;
    auto send = reader.send(std::move(made), 1s);
    EXPECT_FALSE(send->advance());  // the pipe is full: the reader may yet take it
    // Of 100 MiB, no more than what the pipe took and one buffer has been made.
    EXPECT_LE(target.given, reader.capacity() + PendingSend::bufferBytes);
    EXPECT_LE(target.largestAsk, PendingSend::bufferBytes);

    std::this_thread::sleep_for(1100ms);
    EXPECT_TRUE(send->advance());  // nothing taken for a whole step
    send.reset();
    EXPECT_TRUE(reader.ended());
    EXPECT_GT(reader.received.size(), 0u);
    EXPECT_LE(reader.received.size(), reader.capacity());
    EXPECT_TRUE(reader.receivedThePattern());
}

// Every step that moves bytes restarts the deadline: a slow reader gets the whole target
// though the whole takes several step deadlines.
TEST(PendingSendTest, AReaderThatKeepsReadingGetsEverythingHoweverLongItTakes) {
    constexpr std::uint64_t bytes = 3u << 20;
    constexpr auto step = 500ms;
    Reader reader;
    auto send = reader.send(std::make_unique<CountingTarget>(bytes), step);
    const auto start = Clock::now();
    // 16 KiB every 10 ms at most: 192 turns, about 2 s.
    while (!send->advance()) {
        std::this_thread::sleep_for(10ms);
        reader.take(16 * 1024);
        ASSERT_LT(Clock::now() - start, 60s);
    }
    EXPECT_GT(Clock::now() - start, 3 * step);
    send.reset();
    EXPECT_TRUE(reader.ended());
    EXPECT_EQ(reader.received.size(), bytes);
    EXPECT_TRUE(reader.receivedThePattern());
}

// A send that cannot go on is done at once and, dropped, closes the pipe: the
// holder sees only that this one send has ended.
TEST(PendingSendTest, ASendEndsWhenItsTargetFailsOrItsReaderGoes) {
    struct Case {
        const char* name;
        std::uint64_t failAt;  // where the target's read throws
        bool readerGoes;
    };
    for (const Case& c : {Case{"a stored file gone mid-way", 300'000, false},
                          Case{"a stored file gone before the first byte", 0, false},
                          Case{"the reader closes its end", UINT64_MAX, true}}) {
        SCOPED_TRACE(c.name);
        Reader reader;
        auto send = reader.send(std::make_unique<CountingTarget>(1u << 20, c.failAt), 10s);
        if (c.readerGoes) reader.close();
        bool done = false;
        for (int turn = 0; turn < 100 && !done; ++turn) {
            done = send->advance();
            if (!c.readerGoes) reader.take();
        }
        EXPECT_TRUE(done);
        if (c.readerGoes) continue;
        send.reset();
        EXPECT_TRUE(reader.ended());
        EXPECT_GE(reader.received.size(), std::min<std::uint64_t>(c.failAt, 1u << 20));
        EXPECT_LT(reader.received.size(), 1u << 20);
        EXPECT_TRUE(reader.receivedThePattern());
    }
}

// A fast reader of a large target gets it in turns, so that the holder sees to
// the others between them.
TEST(PendingSendTest, OneAdvanceWritesAtMostATurn) {
    Reader reader;
    if (!reader.resize(4 * PendingSend::turnBytes))
        GTEST_SKIP() << "needs a pipe of 1 MiB (fs.pipe-max-size)";
    auto send = reader.send(std::make_unique<CountingTarget>(8 * PendingSend::turnBytes), 10s);
    EXPECT_FALSE(send->advance());
    reader.take();
    EXPECT_GE(reader.received.size(), PendingSend::turnBytes);
    EXPECT_LT(reader.received.size(), PendingSend::turnBytes + PendingSend::bufferBytes);
}

}  // namespace
}  // namespace lumensnap::testing
