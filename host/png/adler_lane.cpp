#include "host/png/adler_lane.h"

#include <isa-l/igzip_lib.h>

#include <system_error>

namespace lumensnap::host {

// Only the pages of windows in use are ever touched.
AdlerLane::AdlerLane() : storage(new unsigned char[windows * windowSize]) {}

AdlerLane::~AdlerLane() {
    stop();
}

void AdlerLane::begin(bool sumApart) {
    stop();
    adler = 1;
    handedCount = 0;
    summedCount = 0;
    closing = false;
    apart = false;
    if (!sumApart) return;
    try {
        summer = std::thread([this] { run(); });
        apart = true;
    } catch (const std::system_error&) {
        // No thread to be had: summed where the windows are filled.
    }
}

unsigned char* AdlerLane::windowAt(std::uint64_t number) const {
    return storage.get() + (number % windows) * windowSize;
}

std::span<unsigned char> AdlerLane::window() {
    if (!apart) return {storage.get(), smallWindowSize};
    std::unique_lock<std::mutex> guard(mutex);
    summed.wait(guard, [&] { return handedCount - summedCount < windows; });
    return {windowAt(handedCount), windowSize};
}

void AdlerLane::hand(std::size_t count) {
    if (!apart) {
        adler = isal_adler32(adler, storage.get(), count);
        return;
    }
    {
        const std::lock_guard<std::mutex> guard(mutex);
        sizes[handedCount % windows] = count;
        ++handedCount;
    }
    handed.notify_one();
}

std::uint32_t AdlerLane::sum() {
    stop();  // the summer sums every window handed before it ends
    return adler;
}

void AdlerLane::stop() noexcept {
    apart = false;
    if (!summer.joinable()) return;
    {
        const std::lock_guard<std::mutex> guard(mutex);
        closing = true;
    }
    handed.notify_one();
    summer.join();
}

void AdlerLane::run() {
    std::unique_lock<std::mutex> guard(mutex);
    for (;;) {
        handed.wait(guard, [&] { return summedCount < handedCount || closing; });
        if (summedCount == handedCount) return;
        const unsigned char* bytes = windowAt(summedCount);
        const std::size_t count = sizes[summedCount % windows];
        guard.unlock();
        adler = isal_adler32(adler, bytes, count);
        guard.lock();
        ++summedCount;
        summed.notify_one();
    }
}

}  // namespace lumensnap::host
