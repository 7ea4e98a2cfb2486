#include "tools/progress_line.h"

#include <cstdio>

namespace lumensnap::tools {

std::string progressLine(const Progress& progress) {
    const double seconds = std::chrono::duration<double>(progress.elapsed).count();
    const double megabytesPerSecond =
        seconds > 0 ? static_cast<double>(progress.batchSent) / seconds / 1e6 : 0.0;
    char line[160];
    std::snprintf(line, sizeof line, "image %zu of %zu, %llu of %llu bytes, %.1f MB/s",
                  progress.image, progress.count,
                  static_cast<unsigned long long>(progress.imageSent),
                  static_cast<unsigned long long>(progress.imageBytes), megabytesPerSecond);
    return line;
}

}  // namespace lumensnap::tools
