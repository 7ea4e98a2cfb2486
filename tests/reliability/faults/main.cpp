// Faults: every write of the host and of install and uninstall made to fail in turn with
// RLIMIT_FSIZE (SIGXFSZ ignored). Each time the reply or message is the right one, the
// installation is byte for byte as it was or the message says the rollback or recovery was
// incomplete, and no temporary file is left behind.
#include <cstdlib>
#include <iostream>

#include "tests/reliability/faults/fault_cases.h"

int main(int argc, char** argv) {
    using namespace lumensnap::reliability;
    Campaign campaign("faults", "writes made to fail with RLIMIT_FSIZE", argc, argv);
    for (const char* kind : {"wrong replies", "wrong messages", "files left behind",
                             "damaged files", "installations changed", "temporary files left"})
        campaign.watch(kind);
    if (!std::getenv("DISPLAY")) {
        std::cerr << "faults: needs an X display for the host's commits (tests/with-display)\n";
        return 1;
    }
    runHostFaults(campaign);
    runInstallerFaults(campaign);
    return campaign.finish();
}
