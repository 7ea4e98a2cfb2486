#pragma once

#include "tests/reliability/support/campaign.h"

namespace lumensnap::reliability {

// Every host location with every arrangement that applies to it.
void runHostCases(Campaign& campaign);
// Every installer location with every arrangement, for status, install and uninstall, on a
// home with nothing installed and on one with a verified installation.
void runInstallerCases(Campaign& campaign);

}  // namespace lumensnap::reliability
