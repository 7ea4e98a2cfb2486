#include "tests/host/clipboard/stored_batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "host/transfer/base64.h"
#include "tests/host/transfer/png_fixture.h"

namespace lumensnap::testing {

StoredBatch::StoredBatch(const std::vector<std::size_t>& sizes) {
    char pattern[] = "/tmp/lumensnap-batch-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    folder = pattern;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%03zu.png", i + 1);
        paths.push_back(folder / name);
        contents.push_back(pngOfSize(sizes[i]));
        const int fd = ::open(paths.back().c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) throw std::system_error(errno, std::generic_category(), "open");
        const std::string& bytes = contents.back();
        const bool whole = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
        ::close(fd);
        if (!whole) throw std::runtime_error("cannot store " + paths.back().string());
    }
}

StoredBatch::~StoredBatch() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

namespace {

// The value of name="..." inside one tag, if it is there.
std::optional<std::string_view> attribute(std::string_view tag, std::string_view name) {
    for (std::size_t at = 0; (at = tag.find(name, at)) != std::string_view::npos;
         at += name.size()) {
        const bool wordStart =
            at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\n');
        const auto rest = tag.substr(at + name.size());
        if (!wordStart || !rest.starts_with("=\"")) continue;
        const auto close = rest.find('"', 2);
        if (close == std::string_view::npos) return std::nullopt;
        return rest.substr(2, close - 2);
    }
    return std::nullopt;
}

std::optional<std::string> pngOfDataURI(std::string_view uri) {
    constexpr std::string_view prefix = "data:image/png;base64,";
    if (!uri.starts_with(prefix)) return std::nullopt;
    uri.remove_prefix(prefix.size());
    const auto size = host::base64DecodedSize(uri);
    if (!size) return std::nullopt;
    std::string bytes(*size, '\0');
    if (!host::decodeBase64(uri, reinterpret_cast<unsigned char*>(bytes.data())))
        return std::nullopt;
    return bytes;
}

}  // namespace

std::vector<InlineImage> inlineImages(std::string_view html) {
    std::vector<InlineImage> images;
    for (std::size_t at = 0; (at = html.find("<img", at)) != std::string_view::npos;) {
        const auto end = html.find('>', at);
        if (end == std::string_view::npos) break;
        const auto tag = html.substr(at, end - at);
        InlineImage image;
        if (const auto alt = attribute(tag, "alt")) image.alt = std::string(*alt);
        if (const auto src = attribute(tag, "src")) image.png = pngOfDataURI(*src);
        images.push_back(std::move(image));
        at = end;
    }
    return images;
}

}  // namespace lumensnap::testing
