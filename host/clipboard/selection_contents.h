#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lumensnap::host {

// The forms in which the clipboard offers one ordered list of files.
struct SelectionContents {
    std::vector<std::filesystem::path> files;  // the stored screenshots, in order
    std::string uriList;                       // text/uri-list: file URIs, each followed by CRLF
    std::string copiedFiles;  // x-special/gnome-copied-files: "copy", then one URI a line
    std::string pathText;     // UTF8_STRING and text/plain;charset=utf-8: one path a line
};

// Throws std::invalid_argument when a file is not an absolute path.
SelectionContents selectionContents(const std::vector<std::filesystem::path>& files);

}  // namespace lumensnap::host
