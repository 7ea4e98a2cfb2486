#pragma once

#include <cstdint>
#include <vector>

namespace lumensnap::bench {

using Bytes = std::vector<unsigned char>;

// The three pictures of the benchmark's batches, each drawn from a seed and
// encoded by libpng; the same seed gives the same bytes.
// A: a 2560x1600 RGBA screenshot: title and tool bars, a sidebar, lines of
// anti-aliased text, buttons, a gradient banner and a noisy photograph.
Bytes screenshotPNG(std::uint32_t seed);
// B: a 4000x4000 RGB photograph of fine noise over gradients, just under 16 MiB.
Bytes noisyPhotoPNG(std::uint32_t seed);
// C: a 4000x4000 16-bit RGBA image of one colour.
Bytes flatDeepPNG(std::uint32_t seed);

}  // namespace lumensnap::bench
