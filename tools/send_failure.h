#pragma once

#include <stdexcept>
#include <string>

namespace lumensnap::tools {

// Why lumensnap-send stopped: the host's own error text, or what went wrong
// on this side (an unreadable file, a host that could not start or went away).
class SendFailure : public std::runtime_error {
  public:
    explicit SendFailure(const std::string& message) : std::runtime_error(message) {}
};

// The command line asked for something lumensnap-send does not do.
class UsageError : public std::runtime_error {
  public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace lumensnap::tools
