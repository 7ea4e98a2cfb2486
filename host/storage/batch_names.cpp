#include "host/storage/batch_names.h"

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
    if (name == "complete.json") return true;
    return name.size() == 7 && isDigit(name[0]) && isDigit(name[1]) && isDigit(name[2]) &&
           name.substr(3) == ".png";
}

}  // namespace lumensnap::host
