#include "tests/reliability/load/machine_load.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace lumensnap::reliability {

MachineLoad::MachineLoad() {
    generator = ::fork();
    if (generator < 0) throw std::runtime_error("cannot start the load generator");
    if (generator == 0) {
        // X servers refusing the churning clients say so on every attempt.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::execl(LUMENSNAP_LOAD_GENERATOR, LUMENSNAP_LOAD_GENERATOR, nullptr);
        ::_exit(127);
    }
}

MachineLoad::~MachineLoad() {
    ::kill(generator, SIGTERM);
    ::waitpid(generator, nullptr, 0);
}

}  // namespace lumensnap::reliability
