#pragma once

#include <stdexcept>
#include <string>

namespace lumensnap::host {

// Anything that went wrong while talking to the Wayland compositor: no
// session, no data-control, a broken connection, a protocol error or a
// deadline that passed.
class WaylandError : public std::runtime_error {
  public:
    explicit WaylandError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace lumensnap::host
