#pragma once

#include <cstdint>
#include <string>

namespace lumensnap::bench {

// A PNG, encoded by libpng with its default filters and compression, of a
// deterministic drawing that looks like a browser screenshot: tab strip and
// address bar, a sidebar, lines of anti-aliased text, buttons, a gradient
// banner and a noisy photograph.
std::string screenshotPNG(std::uint32_t width, std::uint32_t height);

}  // namespace lumensnap::bench
