#include "host/clipboard/holder_request.h"

#include <charconv>
#include <stdexcept>

namespace lumensnap::host {

namespace {

constexpr char separator = '\0';

std::int64_t number(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        throw std::invalid_argument("holder request: bad number");
    return value;
}

}  // namespace

std::string encodeHolderRequest(const HolderRequest& request) {
    std::string text = request.kind == ClipboardKind::wayland ? "wayland" : "x11";
    for (const std::int64_t value :
         {std::int64_t(request.setupTimeout.count()), std::int64_t(request.sendTimeout.count()),
          std::int64_t(request.lifetime.count()), request.wallDeadline}) {
        text += separator;
        text += std::to_string(value);
    }
    for (const auto& file : request.files) {
        text += separator;
        text += file.native();
    }
    return text;
}

HolderRequest decodeHolderRequest(std::string_view text) {
    std::vector<std::string_view> fields;
    for (;;) {
        const auto end = text.find(separator);
        fields.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    if (fields.size() < 5) throw std::invalid_argument("holder request: too few fields");
    HolderRequest request;
    if (fields[0] == "wayland")
        request.kind = ClipboardKind::wayland;
    else if (fields[0] != "x11")
        throw std::invalid_argument("holder request: unknown clipboard");
    request.setupTimeout = std::chrono::milliseconds(number(fields[1]));
    request.sendTimeout = std::chrono::milliseconds(number(fields[2]));
    request.lifetime = std::chrono::seconds(number(fields[3]));
    request.wallDeadline = number(fields[4]);
    for (std::size_t i = 5; i < fields.size(); ++i) {
        if (fields[i].empty() || fields[i].front() != '/')
            throw std::invalid_argument("holder request: a file is not an absolute path");
        request.files.emplace_back(std::string(fields[i]));
    }
    return request;
}

}  // namespace lumensnap::host
