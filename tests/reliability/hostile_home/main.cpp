// Hostile home: every location the host or the installer creates, replaces, reads or removes,
// with every hostile arrangement in turn. Each trial must end with its exact message, no
// victim changed, and nothing changed outside the folders the operation may touch.
#include "tests/reliability/hostile_home/hostile_cases.h"

int main(int argc, char** argv) {
    using namespace lumensnap::reliability;
    Campaign campaign("hostile home", "arrangements x locations x operations", argc, argv);
    campaign.watch("escapes");
    campaign.watch("wrong outcomes");
    runHostCases(campaign);
    runInstallerCases(campaign);
    return campaign.finish();
}
