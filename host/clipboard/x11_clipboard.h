#pragma once

#include "host/clipboard/clipboard.h"

namespace lumensnap::host {

// The X11 CLIPBOARD selection, served by a detached holder process.
class X11Clipboard final : public Clipboard {
  public:
    void clear() override;
    bool writeFileURLs(const std::vector<std::filesystem::path>& files) override;
    std::vector<std::filesystem::path> readFileURLs() override;
};

}  // namespace lumensnap::host
