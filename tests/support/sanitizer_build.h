#pragma once

// Whether this build runs under AddressSanitizer, whose own allocator and shadow memory
// make a process's resident size say nothing of the process itself.
namespace lumensnap::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool addressSanitizerBuild = true;
#else
inline constexpr bool addressSanitizerBuild = false;
#endif

}  // namespace lumensnap::testing
