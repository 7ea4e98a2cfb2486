#pragma once

#include <cstddef>

namespace lumensnap::host {

// The bytes of a PNG that may still be arriving: their whole size is known from
// the start, and a prefix that only grows is there to read. The checks wait for
// each chunk before they read it, so an image can be checked while the rest of
// it is still being received.
class ByteArrival {
  public:
    virtual ~ByteArrival() = default;
    // Returns once the bytes before end are there (end is at most the whole
    // size); false when the check has been called off and should stop.
    virtual bool awaitThrough(std::size_t end) const = 0;
};

// Bytes that are all there already.
class AllBytesPresent final : public ByteArrival {
  public:
    bool awaitThrough(std::size_t) const override { return true; }
};

}  // namespace lumensnap::host
