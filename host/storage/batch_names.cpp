#include "host/storage/batch_names.h"

#include "host/storage/image_names.h"
#include "layout/platform_layout.h"

namespace lumensnap::host {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexOrHyphen(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

}  // namespace

bool isBatchDirectoryName(std::string_view name) {
    std::string_view rest;
    if (name.starts_with("batch-"))
        rest = name.substr(6);
    else if (name.starts_with("partial-"))
        rest = name.substr(8);
    else
        return false;
    if (rest.size() != 36) return false;
    for (char c : rest)
        if (!isHexOrHyphen(c)) return false;
    return true;
}

bool isBatchEntryName(std::string_view name) {
    if (name == "complete.json" || readImageFileName(name)) return true;
    // Linux hosts before the described names stored "001.png" and so on: their batches
    // must still expire after an upgrade, or they would fill the cache for good.
    return layout::describedImageNames && readNumberedImageName(name);
}

}  // namespace lumensnap::host
