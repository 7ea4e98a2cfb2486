#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumensnap::installer {

// The receipt "install.json": proof of which files the installer wrote.
struct OwnedReceipt {
    std::int64_t format = 1;
    std::string hostSHA256;
    std::string manifestSHA256;
    std::string extensionID;
    std::string version;
    // The manifest locations written, relative to the home, where the layout lists them;
    // nothing when the receipt has no such list or it is not an array of strings.
    std::optional<std::vector<std::string>> manifests;
    // The folders the installation created, relative to the home, where the layout lists
    // them; nothing when absent or not an array of strings.
    std::optional<std::vector<std::string>> folders;
    // The digest of the Firefox manifest written, when one is listed ("manifestSHA256" is the
    // Chromium family's); nothing when absent or not a string.
    std::optional<std::string> firefoxManifestSHA256;
};

// Decodes a receipt strictly: one object with all five keys, "format" an integer,
// the others strings; other keys ignored. "manifests" and "folders" are read when they are
// arrays of strings, "firefoxManifestSHA256" when it is a string; none of them fails the decode.
// Throws nlohmann::json's own exception.
OwnedReceipt decodeReceipt(std::string_view json);

// A compact JSON object with exactly the five keys, and "manifests", "folders" and
// "firefoxManifestSHA256" when the receipt has them.
std::string encodeReceipt(const OwnedReceipt& receipt);

}  // namespace lumensnap::installer
