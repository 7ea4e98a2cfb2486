#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lumensnap::testing {

// The name the host gives image `position` of the batch in `folder` ("partial-<id>" or
// "batch-<id>"), in this build's layout; position 0 gives its temporary name. A described name
// carries the batch's start time, read from the images already stored there: at least one, all of
// the same batch and start.
std::string imageNameIn(const std::filesystem::path& folder, int position);

// The names of the images 1 to `count` of the batch in `folder`, in order.
std::vector<std::string> imageNamesIn(const std::filesystem::path& folder, int count);

// `count` different names that the expiry sweep takes for the host's images in a folder of the
// batch `batchID`: in the reference "001.png" on, in the Linux edition the 40 positions of
// one start, then of the next second, and so on.
std::vector<std::string> manyImageNames(const std::string& batchID, int count);

}  // namespace lumensnap::testing
