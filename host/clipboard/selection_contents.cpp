#include "host/clipboard/selection_contents.h"

#include "host/clipboard/uri_list.h"

namespace lumensnap::host {

SelectionContents selectionContents(const std::vector<std::filesystem::path>& files) {
    SelectionContents contents;
    contents.files = files;
    contents.uriList = encodeURIList(files);
    contents.copiedFiles = "copy";
    for (const auto& file : files) contents.copiedFiles += "\n" + fileURI(file);
    // No newline after the last path: a paste into a terminal must not run anything.
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i > 0) contents.pathText += '\n';
        contents.pathText += files[i].native();
    }
    return contents;
}

}  // namespace lumensnap::host
