#include "host/common/bridge_error.h"

namespace lumensnap::host {

void fail(std::string_view message) {
    throw BridgeError(message);
}

}  // namespace lumensnap::host
