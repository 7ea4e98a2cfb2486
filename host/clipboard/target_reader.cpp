#include "host/clipboard/target_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "host/common/limits.h"
#include "host/common/system_calls.h"

namespace lumensnap::host {

namespace {

constexpr std::string_view htmlTarget = "text/html";
constexpr std::string_view pngTarget = "image/png";

std::system_error fileError(int code, const std::filesystem::path& file, const char* what) {
    return std::system_error(code, std::generic_category(),
                             std::string(what) + " " + file.native());
}

// A stored screenshot opened as it was stored: a regular file reached without
// following a link, no larger than one image may be.
struct OpenedFile {
    FileDescriptor fd;
    std::uint64_t size = 0;
};

OpenedFile openStored(const std::filesystem::path& file) {
    OpenedFile opened;
    opened.fd.reset(retryOnInterrupt(
        [&] { return ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY); }));
    if (!opened.fd.valid()) throw fileError(errno, file, "cannot open");
    struct stat status {};
    if (::fstat(opened.fd.get(), &status) != 0) throw fileError(errno, file, "cannot inspect");
    if (!S_ISREG(status.st_mode) || status.st_size < 0 || status.st_size > maxImage)
        throw fileError(EINVAL, file, "not a stored screenshot:");
    opened.size = static_cast<std::uint64_t>(status.st_size);
    return opened;
}

// Reads exactly into.size() bytes of a file whose size was checked when it was
// opened: a file cut short since then is refused, not padded.
void readStored(int fd, std::span<char> into, const std::filesystem::path& file) {
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t got =
            retryOnInterrupt([&] { return ::read(fd, into.data() + done, into.size() - done); });
        if (got < 0) throw fileError(errno, file, "cannot read");
        if (got == 0) throw fileError(EIO, file, "changed while read:");
        done += static_cast<std::size_t>(got);
    }
}

class TextReader final : public TargetReader {
  public:
    explicit TextReader(std::string_view text) : text(text) {}
    std::uint64_t size() const override { return text.size(); }
    std::size_t read(std::span<char> into) override {
        const std::size_t count = std::min(into.size(), text.size() - done);
        std::memcpy(into.data(), text.data() + done, count);
        done += count;
        return count;
    }

  private:
    std::string_view text;
    std::size_t done = 0;
};

class FileReader final : public TargetReader {
  public:
    explicit FileReader(const std::filesystem::path& file) : file(file), opened(openStored(file)) {}
    std::uint64_t size() const override { return opened.size; }
    std::size_t read(std::span<char> into) override {
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), opened.size - done));
        readStored(opened.fd.get(), into.first(count), file);
        done += count;
        return count;
    }

  private:
    std::filesystem::path file;
    OpenedFile opened;
    std::uint64_t done = 0;
};

constexpr std::uint64_t base64Length(std::uint64_t bytes) {
    return (bytes + 2) / 3 * 4;
}

constexpr char base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Replaces `out` with the padded base64 of `bytes`.
void encodeBase64(std::span<const unsigned char> bytes, std::string& out) {
    out.resize(base64Length(bytes.size()));
    char* to = out.data();
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3, to += 4) {
        const std::uint32_t group =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        to[0] = base64Alphabet[group >> 18];
        to[1] = base64Alphabet[(group >> 12) & 63];
        to[2] = base64Alphabet[(group >> 6) & 63];
        to[3] = base64Alphabet[group & 63];
    }
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        const std::uint32_t group =
            (std::uint32_t{bytes[i]} << 16) | (two ? std::uint32_t{bytes[i + 1]} << 8 : 0);
        to[0] = base64Alphabet[group >> 18];
        to[1] = base64Alphabet[(group >> 12) & 63];
        to[2] = two ? base64Alphabet[(group >> 6) & 63] : '=';
        to[3] = '=';
    }
}

// Every screenshot inline, in order, as rich editors take a paste: one
// paragraph each, so that they stand one under another in reading order. The
// alt text says which screenshot it is for whoever cannot see it.
class HtmlReader final : public TargetReader {
  public:
    explicit HtmlReader(const std::vector<std::filesystem::path>& files) : files(files) {
        total = head.size();
        for (std::size_t i = 0; i < files.size(); ++i) {
            struct stat status {};
            if (::lstat(files[i].c_str(), &status) != 0)
                throw fileError(errno, files[i], "cannot inspect");
            if (!S_ISREG(status.st_mode) || status.st_size < 0 || status.st_size > maxImage)
                throw fileError(EINVAL, files[i], "not a stored screenshot:");
            sizes.push_back(static_cast<std::uint64_t>(status.st_size));
            total += imageOpening(i).size() + base64Length(sizes.back()) + imageClosing.size();
        }
        pending = head;
    }

    std::uint64_t size() const override { return total; }

    std::size_t read(std::span<char> into) override {
        std::size_t given = 0;
        while (given < into.size()) {
            if (offset == pending.size() && !produce()) break;
            const std::size_t count = std::min(into.size() - given, pending.size() - offset);
            std::memcpy(into.data() + given, pending.data() + offset, count);
            offset += count;
            given += count;
        }
        return given;
    }

  private:
    std::string imageOpening(std::size_t index) const {
        return "<p><img alt=\"Screenshot " + std::to_string(index + 1) + " of " +
               std::to_string(files.size()) + "\" src=\"data:image/png;base64,";
    }

    // Refills `pending` with the next piece; false once everything was given.
    bool produce() {
        pending.clear();
        offset = 0;
        if (current.fd.valid() && left == 0) {
            current = OpenedFile{};
            pending = imageClosing;
            ++index;
            return true;
        }
        if (!current.fd.valid()) {
            if (index == files.size()) return false;
            current = openStored(files[index]);
            // The size announced was the size seen at first: a file changed
            // since would make the whole reply a lie.
            if (current.size != sizes[index])
                throw fileError(EIO, files[index], "changed while read:");
            left = current.size;
            pending = imageOpening(index);
            return true;
        }
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(raw.size(), left));
        readStored(current.fd.get(), std::span(raw).first(count), files[index]);
        left -= count;
        encodeBase64(std::span(reinterpret_cast<const unsigned char*>(raw.data()), count), pending);
        return true;
    }

    static constexpr std::string_view head = "<meta charset=\"utf-8\">";
    static constexpr std::string_view imageClosing = "\"></p>";

    const std::vector<std::filesystem::path>& files;
    std::vector<std::uint64_t> sizes;
    std::uint64_t total = 0;
    std::size_t index = 0;
    OpenedFile current;
    std::uint64_t left = 0;
    // A multiple of three bytes, so that only a file's last piece is padded.
    std::array<char, 48 * 1024> raw{};
    std::string pending;
    std::size_t offset = 0;
};

}  // namespace

const std::vector<std::string_view>& offeredTargets() {
    static const std::vector<std::string_view> targets = {
        "text/uri-list", "x-special/gnome-copied-files", "text/plain;charset=utf-8", htmlTarget,
        pngTarget};
    return targets;
}

std::unique_ptr<TargetReader> openTarget(const SelectionContents& contents,
                                         std::string_view target) {
    if (target == "text/uri-list") return std::make_unique<TextReader>(contents.uriList);
    if (target == "x-special/gnome-copied-files")
        return std::make_unique<TextReader>(contents.copiedFiles);
    if (target == "text/plain;charset=utf-8")
        return std::make_unique<TextReader>(contents.pathText);
    if (target == htmlTarget) return std::make_unique<HtmlReader>(contents.files);
    if (target == pngTarget && !contents.files.empty())
        return std::make_unique<FileReader>(contents.files.front());
    return nullptr;
}

}  // namespace lumensnap::host
