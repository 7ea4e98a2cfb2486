#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace lumensnap::installer {

// A refusal of the installer: one fixed English text, shown to the user as is.
// Platform and JSON errors are never wrapped in it.
class InstallFailure : public std::exception {
  public:
    explicit InstallFailure(std::string_view text) : message(text) {}
    const char* what() const noexcept override { return message.c_str(); }
    const std::string& errorDescription() const noexcept { return message; }

    const std::string message;
};

// Throws InstallFailure carrying the message.
[[noreturn]] void abort(std::string_view message);

}  // namespace lumensnap::installer
