#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumensnap::installer {

// The receipt "install.json": proof of which files the installer wrote.
struct OwnedReceipt {
    std::int64_t format = 1;
    std::string hostSHA256;
    std::string manifestSHA256;
    std::string extensionID;
    std::string version;
};

// Decodes a receipt strictly: one object with all five keys, "format" an integer,
// the others strings; other keys ignored. Throws nlohmann::json's own exception.
OwnedReceipt decodeReceipt(std::string_view json);

// A compact JSON object with exactly the five keys.
std::string encodeReceipt(const OwnedReceipt& receipt);

}  // namespace lumensnap::installer
