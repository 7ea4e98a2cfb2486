#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumensnap::host {

// "file://" + the absolute path, every byte outside the unreserved characters
// and "/" percent-encoded (RFC 3986), so spaces, "%", "#" and UTF-8 survive.
// Throws std::invalid_argument for a path that is not absolute.
std::string fileURI(const std::filesystem::path& file);

// A text/uri-list (RFC 2483): one file URI per file, each followed by CRLF.
std::string encodeURIList(const std::vector<std::filesystem::path>& files);

// The files of a text/uri-list, in order; comment lines ("#...") are skipped.
// Nothing when any entry is not a well-formed local file URI.
std::optional<std::vector<std::filesystem::path>> parseURIList(std::string_view text);

}  // namespace lumensnap::host
