// Two properties of the clipboard's text/uri-list: whatever the parser accepts is a list of
// absolute paths that encodes and parses back to itself; and any absolute path (the input
// taken as one, up to its first NUL) survives encoding and parsing unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/clipboard/uri_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumensnap::host;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto files = parseURIList(text)) {
        for (const auto& file : *files)
            if (file.native().empty() || file.native().front() != '/') std::abort();
        if (parseURIList(encodeURIList(*files)) != files) std::abort();
    }

    const std::string path = "/" + std::string(text.substr(0, text.find('\0')));
    const auto back = parseURIList(encodeURIList({path}));
    if (!back || back->size() != 1 || back->front().native() != path) std::abort();
    return 0;
}
