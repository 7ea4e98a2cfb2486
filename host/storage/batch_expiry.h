#pragma once

#include <filesystem>

namespace lumensnap::host {

// Removes receiving batches older than 10 minutes and complete batches older
// than 24 hours. Refused removals are left for a later sweep.
void cleanOld(const std::filesystem::path& root);

// Removes one batch directory directly inside root, but only when it and every
// entry in it look exactly like something the host wrote; otherwise throws
// and removes nothing.
void safeRemoveBatch(const std::filesystem::path& dir, const std::filesystem::path& root);

}  // namespace lumensnap::host
