#include "tests/reliability/support/loop_host.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

#include "host/app/message_loop.h"
#include "host/channel/framing.h"
#include "tests/support/host_process.h"

namespace lumensnap::reliability {

namespace {

bool readAll(int fd, char* into, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(fd, into + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

LoopHost::LoopHost(std::filesystem::path home) : home(std::move(home)) {
    // A loop that ended closes its input; writing to it must fail, not kill the campaign.
    ::signal(SIGPIPE, SIG_IGN);
    if (::pipe2(toHost, O_CLOEXEC) != 0 || ::pipe2(fromHost, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    loop = std::thread([this] {
        {
            host::Channel channel(toHost[0], fromHost[1]);
            status = host::runMessageLoop(channel, clipboard, [this] { return this->home; });
        }
        ::close(toHost[0]);
        ::close(fromHost[1]);
    });
}

LoopHost::~LoopHost() {
    finish();
    ::close(fromHost[0]);
}

std::optional<nlohmann::json> LoopHost::request(const nlohmann::json& message) {
    const std::string framed = testing::frame(message.dump());
    std::size_t done = 0;
    while (toHost[1] >= 0 && done < framed.size()) {
        const ssize_t put = ::write(toHost[1], framed.data() + done, framed.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
    }
    unsigned char prefix[4];
    if (!readAll(fromHost[0], reinterpret_cast<char*>(prefix), 4)) return std::nullopt;
    const std::uint32_t length =
        prefix[0] | prefix[1] << 8 | prefix[2] << 16 | std::uint32_t(prefix[3]) << 24;
    std::string body(length, '\0');
    if (!readAll(fromHost[0], body.data(), length)) return std::nullopt;
    return nlohmann::json::parse(body);
}

int LoopHost::finish() {
    if (toHost[1] >= 0) {
        ::close(toHost[1]);
        toHost[1] = -1;
    }
    if (loop.joinable()) loop.join();
    return status;
}

}  // namespace lumensnap::reliability
