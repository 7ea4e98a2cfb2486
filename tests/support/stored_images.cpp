#include "tests/support/stored_images.h"

#include <optional>
#include <stdexcept>

#include "host/common/limits.h"
#include "host/storage/image_names.h"
#include "layout/platform_layout.h"

namespace lumensnap::testing {

namespace {

// The start time of the batch in `folder`, as the names of its stored images tell it.
host::LocalTime batchStart(const std::filesystem::path& folder, const std::string& batchID) {
    std::optional<host::LocalTime> began;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        const auto parts = host::readImageFileName(name);
        if (!parts || parts->position == host::temporaryImagePosition) continue;
        if (host::imageFileName(parts->began, batchID, parts->position) != name)
            throw std::runtime_error(name + " is not named for the batch " + batchID);
        if (began && *began != parts->began)
            throw std::runtime_error(name + " carries another start than its batch's images");
        began = parts->began;
    }
    if (!began)
        throw std::runtime_error("no stored image to take the names from in " + folder.string());
    return *began;
}

}  // namespace

std::string imageNameIn(const std::filesystem::path& folder, int position) {
    const auto name = folder.filename().string();
    const auto batchID = name.substr(name.find('-') + 1);
    return host::imageFileName(batchStart(folder, batchID), batchID, position);
}

std::vector<std::string> imageNamesIn(const std::filesystem::path& folder, int count) {
    std::vector<std::string> names;
    for (int position = 1; position <= count; ++position)
        names.push_back(imageNameIn(folder, position));
    return names;
}

std::vector<std::string> manyImageNames(const std::string& batchID, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        const int perStart = layout::describedImageNames ? int(host::maxImagesPerBatch) : count;
        const int second = i / perStart;
        const host::LocalTime began{2026, 12, 18, 12, second / 60, second % 60};
        names.push_back(host::imageFileName(began, batchID, i % perStart + 1));
    }
    return names;
}

}  // namespace lumensnap::testing
