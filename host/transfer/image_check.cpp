#include "host/transfer/image_check.h"

#include <system_error>

#include "host/png/png_validation.h"

namespace lumensnap::host {

class ImageCheck::Arrival final : public ByteArrival {
  public:
    explicit Arrival(ImageCheck& check) : owner(check) {}
    bool awaitThrough(std::size_t end) const override { return owner.awaitThrough(end); }

  private:
    ImageCheck& owner;
};

ImageCheck::~ImageCheck() {
    cancel();
}

void ImageCheck::start(std::span<const unsigned char> image) {
    cancel();
    bytes = image;
    available.store(0, std::memory_order_relaxed);
    calledOff = false;
    refusal = nullptr;
    try {
        checker = std::thread([this] { check(); });
        checkedHere = false;
    } catch (const std::system_error&) {
        // Out of threads or memory for one: the image is checked whole at its end.
        checkedHere = true;
    }
}

void ImageCheck::arrived(std::size_t count) {
    {
        const std::lock_guard<std::mutex> guard(mutex);
        available.store(count, std::memory_order_release);
    }
    moved.notify_one();
}

std::pair<std::int64_t, std::int64_t> ImageCheck::finish() {
    if (checkedHere) {
        checkedHere = false;
        return inspectPNG(bytes);
    }
    checker.join();
    if (refusal) std::rethrow_exception(std::exchange(refusal, nullptr));
    return dimensions;
}

void ImageCheck::cancel() noexcept {
    checkedHere = false;
    if (!checker.joinable()) return;
    {
        const std::lock_guard<std::mutex> guard(mutex);
        calledOff = true;
    }
    moved.notify_one();
    checker.join();
    refusal = nullptr;
}

void ImageCheck::check() noexcept {
    try {
        dimensions = inspectPNG(bytes, Arrival(*this));
    } catch (...) {
        refusal = std::current_exception();
    }
}

bool ImageCheck::awaitThrough(std::size_t end) {
    // Most chunks have arrived by the time they are read: no lock then.
    if (available.load(std::memory_order_acquire) >= end) return true;
    std::unique_lock<std::mutex> guard(mutex);
    moved.wait(guard,
               [&] { return calledOff || available.load(std::memory_order_relaxed) >= end; });
    return !calledOff;
}

}  // namespace lumensnap::host
