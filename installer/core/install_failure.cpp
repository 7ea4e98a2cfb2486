/*
 * Raises refusals as exceptions; unlike std::abort, it lets callers catch them.
 */
#include "installer/core/install_failure.h"

namespace lumensnap::installer {

void abort(std::string_view message) {
    throw InstallFailure(message);
}

}  // namespace lumensnap::installer
