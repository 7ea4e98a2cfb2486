#pragma once

#include "tests/reliability/support/campaign.h"

namespace lumensnap::reliability {

// Every write of a batch made to fail in turn: the host's images and completion record.
void runHostFaults(Campaign& campaign);
// Every write of install (fresh and update) and of the recovery of uninstall made to fail.
void runInstallerFaults(Campaign& campaign);

}  // namespace lumensnap::reliability
