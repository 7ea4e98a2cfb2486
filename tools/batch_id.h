#pragma once

#include <string>

namespace lumensnap::tools {

// A fresh random (version 4) UUID in its 36-character lower-case text form.
std::string freshBatchID();

}  // namespace lumensnap::tools
