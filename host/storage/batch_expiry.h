#pragma once

#include <string>

namespace lumensnap::host {

// Removes receiving batches older than 10 minutes and complete batches older
// than 24 hours from the held root. Refused removals are left for a later
// sweep.
void cleanOld(int root);

// Removes the batch folder `name` of the held root, opened without following
// a link, but only when it and every entry in it look exactly like something
// the host wrote; otherwise throws and removes nothing.
void safeRemoveBatch(int root, const std::string& name);

// The same for a batch folder already held open as `folder`: entries are
// removed through that descriptor, and the name only while it still names it.
void safeRemoveBatch(int root, const std::string& name, int folder);

}  // namespace lumensnap::host
