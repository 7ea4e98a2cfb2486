#include "installer/core/owned_receipt.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace lumensnap::installer {

namespace {

// An integer number in the JSON sense: written as one (1) or with an integral value (1.0, the
// way the platform decoder reads it). A fraction, or a number no 64-bit integer holds, is
// refused with nlohmann's own type error.
std::int64_t integerOf(const nlohmann::json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() <=
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // -2^63 is exact as a double; 2^63 is the first value out of range.
        if (std::trunc(number) == number && number >= -9223372036854775808.0 &&
            number < 9223372036854775808.0)
            return static_cast<std::int64_t>(number);
    }
    throw nlohmann::json::type_error::create(
        302, std::string("type must be an integer, but is ") + value.type_name(), &value);
}

std::optional<std::vector<std::string>> stringsAt(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array()) return std::nullopt;
    std::vector<std::string> locations;
    for (const auto& entry : *found) {
        if (!entry.is_string()) return std::nullopt;
        locations.push_back(entry.get<std::string>());
    }
    return locations;
}

std::optional<std::string> stringAt(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

OwnedReceipt decodeReceipt(std::string_view json) {
    const auto object = nlohmann::json::parse(json);
    return OwnedReceipt{
        .format = integerOf(object.at("format")),
        .hostSHA256 = object.at("hostSHA256").get<std::string>(),
        .manifestSHA256 = object.at("manifestSHA256").get<std::string>(),
        .extensionID = object.at("extensionID").get<std::string>(),
        .version = object.at("version").get<std::string>(),
        .manifests = stringsAt(object, "manifests"),
        .folders = stringsAt(object, "folders"),
        .firefoxManifestSHA256 = stringAt(object, "firefoxManifestSHA256"),
    };
}

std::string encodeReceipt(const OwnedReceipt& receipt) {
    nlohmann::json object = {
        {"format", receipt.format},
        {"hostSHA256", receipt.hostSHA256},
        {"manifestSHA256", receipt.manifestSHA256},
        {"extensionID", receipt.extensionID},
        {"version", receipt.version},
    };
    if (receipt.manifests) object["manifests"] = *receipt.manifests;
    if (receipt.folders) object["folders"] = *receipt.folders;
    if (receipt.firefoxManifestSHA256)
        object["firefoxManifestSHA256"] = *receipt.firefoxManifestSHA256;
    return object.dump();
}

}  // namespace lumensnap::installer
