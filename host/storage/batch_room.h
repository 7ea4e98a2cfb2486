#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace lumensnap::host {

// How long after its last change a complete batch may still be read by a paste.
inline constexpr std::chrono::seconds batchInUseTime{300};

// What a new batch asks of the cache before it starts.
struct RoomRequest {
    std::int64_t usage = 0;    // bytes all batches hold now
    std::int64_t needed = 0;   // bytes the new batch may add at most
    std::int64_t ceiling = 0;  // bytes all batches may hold together
    std::string kept;          // a batch folder that stays whatever its age (the new one's name)
    std::chrono::seconds inUse = batchInUseTime;
};

// Removes the oldest complete batches ("batch-…") of the held root until the
// new batch fits, through the expiry's safe removal; returns the bytes the
// batches hold afterwards. Never removed: the newest complete batch (the one
// the last commit put on the clipboard), a batch changed within `inUse`, the
// `kept` one, and any receiving ("partial-…") batch. A removal that is refused
// is skipped. One listing of the root and one pass over its batches: each is
// weighed and removed at most once.
std::int64_t makeRoom(int root, const RoomRequest& request);

}  // namespace lumensnap::host
