#include "host/clipboard/uri_list.h"

#include <stdexcept>

namespace lumensnap::host {

namespace {

constexpr std::string_view fileScheme = "file://";

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The path of one "file://" URI, or nothing.
std::optional<std::filesystem::path> filePath(std::string_view uri) {
    if (uri.size() < fileScheme.size() ||
        !equalsIgnoringCase(uri.substr(0, fileScheme.size()), fileScheme))
        return std::nullopt;
    uri.remove_prefix(fileScheme.size());
    const auto slash = uri.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto host = uri.substr(0, slash);
    if (!host.empty() && !equalsIgnoringCase(host, "localhost")) return std::nullopt;
    const auto encoded = uri.substr(slash);

    std::string path;
    path.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        // A query or fragment would make this something other than a plain file.
        if (c == '?' || c == '#' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return std::nullopt;
        if (c != '%') {
            path.push_back(c);
            continue;
        }
        if (i + 2 >= encoded.size()) return std::nullopt;
        const int high = hexValue(encoded[i + 1]);
        const int low = hexValue(encoded[i + 2]);
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
        path.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return std::filesystem::path(std::move(path));
}

}  // namespace

std::string fileURI(const std::filesystem::path& file) {
    const std::string& path = file.native();
    if (path.empty() || path.front() != '/')
        throw std::invalid_argument("a file URI needs an absolute path");
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string uri(fileScheme);
    uri.reserve(uri.size() + path.size() * 3);
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (isUnreserved(byte) || c == '/') {
            uri.push_back(c);
        } else {
            uri.push_back('%');
            uri.push_back(digits[byte >> 4]);
            uri.push_back(digits[byte & 0xf]);
        }
    }
    return uri;
}

std::string encodeURIList(const std::vector<std::filesystem::path>& files) {
    std::string list;
    for (const auto& file : files) list += fileURI(file) + "\r\n";
    return list;
}

std::optional<std::vector<std::filesystem::path>> parseURIList(std::string_view text) {
    std::vector<std::filesystem::path> files;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        auto file = filePath(line);
        if (!file) return std::nullopt;
        files.push_back(std::move(*file));
    }
    return files;
}

}  // namespace lumensnap::host
