#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumensnap::testing {

// Screenshots stored as the host stores a batch: PNG files of their own, 0600,
// named in order in a private 0700 folder. The folder goes with the object.
class StoredBatch {
  public:
    // One decodable PNG of each of these sizes, in this order; PNGs of
    // different sizes differ in their image data too.
    explicit StoredBatch(const std::vector<std::size_t>& sizes);
    ~StoredBatch();
    StoredBatch(const StoredBatch&) = delete;
    StoredBatch& operator=(const StoredBatch&) = delete;

    const std::vector<std::filesystem::path>& files() const { return paths; }
    // The bytes of each file as it was stored.
    const std::vector<std::string>& pngs() const { return contents; }

  private:
    std::filesystem::path folder;
    std::vector<std::filesystem::path> paths;
    std::vector<std::string> contents;
};

// One <img> element of an HTML fragment.
struct InlineImage {
    std::optional<std::string> alt;
    // What its src holds when that is a data: URI of base64 PNG bytes, decoded.
    std::optional<std::string> png;
};

// The <img> elements of html, in order.
std::vector<InlineImage> inlineImages(std::string_view html);

}  // namespace lumensnap::testing
