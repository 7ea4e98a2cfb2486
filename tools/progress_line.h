#pragma once

#include <string>

#include "tools/batch_sender.h"

namespace lumensnap::tools {

// One line for a terminal, e.g. "image 2 of 4, 98304 of 180225 bytes, 41.6 MB/s":
// the image in progress, its bytes sent so far and the batch's rate.
std::string progressLine(const Progress& progress);

}  // namespace lumensnap::tools
