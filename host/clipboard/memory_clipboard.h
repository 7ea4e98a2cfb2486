#pragma once

#include "host/clipboard/clipboard.h"

namespace lumensnap::host {

// A clipboard held in memory, for tests of the transfer logic.
class MemoryClipboard final : public Clipboard {
  public:
    void prepare() override { ++preparations; }
    void clear() override { items.clear(); }
    bool writeFileURLs(const std::vector<std::filesystem::path>& files) override {
        if (refuseWrites) return false;
        items.insert(items.end(), files.begin(), files.end());
        return true;
    }
    std::vector<std::filesystem::path> readFileURLs() override { return items; }

    std::vector<std::filesystem::path> items;
    bool refuseWrites = false;
    int preparations = 0;
};

}  // namespace lumensnap::host
