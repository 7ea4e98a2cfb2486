#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace lumensnap::host {

// An allocator whose value-less construct leaves the element uninitialised, so
// that resize only makes room: the chunk decoder overwrites every byte at once,
// and zeroing them first would cost as much again as the decoding.
template <typename T>
struct DefaultInitAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    using std::allocator<T>::allocator;

    template <typename U>
    void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Arguments>
    void construct(U* place, Arguments&&... arguments) {
        ::new (static_cast<void*>(place)) U(std::forward<Arguments>(arguments)...);
    }
};

// The bytes of the image being received.
using ImageBuffer = std::vector<unsigned char, DefaultInitAllocator<unsigned char>>;

}  // namespace lumensnap::host
