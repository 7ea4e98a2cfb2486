#pragma once

#include <optional>
#include <span>
#include <string>

namespace lumensnap::host {

// The caller the browser named on the command line (the arguments after the program's
// path), when it is the one extension allowed to start the host: Chrome's origin, or in
// the Linux edition Firefox's manifest path and add-on ID. The text is what "hello"
// reports as "origin": the origin, or the add-on ID.
std::optional<std::string> acceptedCaller(std::span<const char* const> arguments);

}  // namespace lumensnap::host
