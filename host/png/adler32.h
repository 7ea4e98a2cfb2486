#pragma once

#include <cstddef>
#include <cstdint>

namespace lumensnap::host {

// The Adler-32 (RFC 1950) of bytes, continued from adler (1 for a new stream).
// With AVX2, when the processor has it, about twice as fast as ISA-L's on
// this machine's processors; else ISA-L's.
std::uint32_t adler32(std::uint32_t adler, const unsigned char* bytes, std::size_t count);

// The same sum without vectors, to check the fast one against.
std::uint32_t adler32Scalar(std::uint32_t adler, const unsigned char* bytes, std::size_t count);

}  // namespace lumensnap::host
