// The do-nothing native host of `make bench-browser`: it reads framed messages
// and answers every one with {"ok":true} ("hello" also with "protocol": 1, so
// that the extension takes it for a host) until its input ends, so that the
// browser's and the extension's own cost of a batch can be told from the host's.
//
// Built a second time with LUMENSNAP_SPEND_PER_CHUNK_US set, it also spends
// that much processor time on a second thread after answering each "chunk",
// the way the host checks an image while the next chunk comes: what processor
// time alone costs the browser on this machine.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "host/common/limits.h"
#include "host/common/system_calls.h"

#ifndef LUMENSNAP_SPEND_PER_CHUNK_US
#define LUMENSNAP_SPEND_PER_CHUNK_US 0
#endif

namespace {

bool readAll(int fd, char* out, std::size_t count) {
    while (count > 0) {
        const ssize_t got = ::read(fd, out, count);
        if (got <= 0) return false;
        out += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

std::int64_t threadMicroseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

// Processor time spent on the second thread, one share per chunk answered.
class Spender {
  public:
    void chunkAnswered() {
        {
            const std::lock_guard<std::mutex> guard(mutex);
            ++owed;
        }
        due.notify_one();
    }

    void run() {
        for (;;) {
            {
                std::unique_lock<std::mutex> guard(mutex);
                due.wait(guard, [this] { return owed > 0; });
                --owed;
            }
            const std::int64_t end = threadMicroseconds() + LUMENSNAP_SPEND_PER_CHUNK_US;
            volatile std::uint64_t sum = 0;
            while (threadMicroseconds() < end)
                for (std::uint64_t i = 0; i < 1000; ++i) sum = sum + i * i;
        }
    }

  private:
    std::mutex mutex;
    std::condition_variable due;
    int owed = 0;
};

}  // namespace

int main() {
    constexpr auto maxBody = static_cast<std::size_t>(lumensnap::host::maxMessage);
    const std::unique_ptr<char[]> body(new char[maxBody]);
    static const char reply[] = "\x0b\x00\x00\x00{\"ok\":true}";
    static const char chunkOp[] = "\"op\":\"chunk\"";
    static const char helloReply[] = "\x18\x00\x00\x00{\"ok\":true,\"protocol\":1}";
    static const char helloOp[] = "\"op\":\"hello\"";
    // The same room in the input pipe as the host makes, so that the browser
    // writes to both alike.
    ::fcntl(0, F_SETPIPE_SZ, static_cast<int>(maxBody + 4));
    constexpr bool spends = LUMENSNAP_SPEND_PER_CHUNK_US > 0;
    // Never freed: its thread waits on it until the process ends.
    Spender* spender = nullptr;
    if constexpr (spends) {
        spender = new Spender;
        std::thread([spender] { spender->run(); }).detach();
    }
    unsigned char prefix[4];
    while (readAll(0, reinterpret_cast<char*>(prefix), 4)) {
        const std::uint32_t length =
            prefix[0] | prefix[1] << 8 | prefix[2] << 16 | std::uint32_t(prefix[3]) << 24;
        if (length > maxBody || !readAll(0, body.get(), length)) return 1;
        const bool hello = memmem(body.get(), length, helloOp, sizeof helloOp - 1) != nullptr;
        const auto answer = hello ? std::span<const char>(helloReply, sizeof helloReply - 1)
                                  : std::span<const char>(reply, sizeof reply - 1);
        if (!lumensnap::host::writeAll(1, answer)) return 1;
        if constexpr (spends)
            if (memmem(body.get(), length, chunkOp, sizeof chunkOp - 1) != nullptr)
                spender->chunkAnswered();
    }
    return 0;
}
