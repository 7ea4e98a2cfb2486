#pragma once

#include <sys/types.h>

namespace lumensnap::reliability {

// The load generator running for one scope: every processor busy and more, memory allocated
// and freed, and X clients connecting and disconnecting on the DISPLAY of the moment.
class MachineLoad {
  public:
    MachineLoad();
    ~MachineLoad();
    MachineLoad(const MachineLoad&) = delete;
    MachineLoad& operator=(const MachineLoad&) = delete;

  private:
    pid_t generator = -1;
};

}  // namespace lumensnap::reliability
