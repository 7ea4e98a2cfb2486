#include "host/channel/bridge_error.h"
#include "host/transfer/transfer.h"

namespace lumensnap::host {

// Not built yet: refused like any operation this host does not know.
Reply Transfer::begin(const Message&) {
    fail("Unknown native operation.");
}
Reply Transfer::startImage(const Message&) {
    fail("Unknown native operation.");
}

}  // namespace lumensnap::host
