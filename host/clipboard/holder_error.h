#pragma once

#include <stdexcept>
#include <string>

namespace lumensnap::host {

// A clipboard holder that could not be started or did not take the clipboard.
class HolderError : public std::runtime_error {
  public:
    explicit HolderError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace lumensnap::host
