#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace lumensnap::host {

// A refusal of the host: the fixed English text that the peer receives.
// Everything else that escapes an operation is a platform error.
class BridgeError : public std::exception {
  public:
    explicit BridgeError(std::string_view text) : message(text) {}
    const char* what() const noexcept override { return message.c_str(); }

    const std::string message;
};

[[noreturn]] void fail(std::string_view message);

}  // namespace lumensnap::host
