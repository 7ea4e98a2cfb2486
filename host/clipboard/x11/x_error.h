#pragma once

#include <stdexcept>
#include <string>

namespace lumensnap::host {

// Anything that went wrong while talking to the X server: no display, a broken
// connection, an X protocol error or a deadline that passed.
class XError : public std::runtime_error {
  public:
    explicit XError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace lumensnap::host
