#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "host/common/bridge_error.h"
#include "host/storage/file_status.h"
#include "host/transfer/transfer.h"

namespace lumensnap::host {

namespace {

// Moves the receiving batch to its complete name; a batch already there is
// never replaced.
void renameBatch(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        throw std::system_error(errno, std::generic_category(), "rename " + from.string());
}

// The folder that now carries the batch's name is a real folder of the user: through a link,
// or a folder another user controls, the proofs, the clipboard and the record would reach
// files elsewhere.
bool isOwnFolder(const std::filesystem::path& folder) {
    const auto status = statusOf(folder);
    return status && S_ISDIR(status->st_mode) && status->st_uid == ::getuid();
}

// A stored image the clipboard may point at: the user's own non-empty regular file.
bool isCompletedImage(const std::filesystem::path& file) {
    const auto status = statusOf(file);
    return status && S_ISREG(status->st_mode) && status->st_uid == ::getuid() &&
           status->st_size > 0;
}

// Creates a new private file holding text; nothing is followed or replaced.
// A record that cannot be written whole is not left behind.
void writeRecord(const std::filesystem::path& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    bool whole = ::fchmod(fd, 0600) == 0;
    std::size_t done = 0;
    while (whole && done < text.size()) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0)
            whole = false;
        else
            done += static_cast<std::size_t>(put);
    }
    if (::close(fd) != 0) whole = false;
    if (!whole) ::unlink(path.c_str());
}

}  // namespace

Reply Transfer::commit(const Message& message) {
    schema(message, {"op", "v"});
    if (!directory || !id || imageSize != 0 || std::ssize(files) != expected)
        fail("Batch is incomplete; clipboard unchanged.");

    const auto complete = root / ("batch-" + *id);
    renameBatch(*directory, complete);
    directory = complete;
    for (auto& file : files) file = complete / file.filename();

    constexpr const char* unavailable = "A completed PNG is unavailable; clipboard unchanged.";
    if (!isOwnFolder(complete)) fail(unavailable);
    for (const auto& file : files)
        if (!isCompletedImage(file)) fail(unavailable);

    // From here on the previous clipboard contents are gone.
    clipboard.clear();
    const bool written = clipboard.writeFileURLs(files);
    if (!written || clipboard.readFileURLs() != files) {
        // The batch is about to be removed: the clipboard must not keep pointing at it.
        clipboard.clear();
        fail(
            "Final clipboard write failed. Previous clipboard cannot be restored. Download PNGs "
            "instead.");
    }

    Reply order = Reply::array();
    for (const auto& file : files) order.push_back(file.filename().string());
    Reply sizes = Reply::array();
    for (const auto& [width, height] : dimensions) sizes.push_back({width, height});
    Reply reply{{"ok", true},
                {"count", files.size()},
                {"order", std::move(order)},
                {"dimensions", std::move(sizes)},
                {"bytes", total}};
    writeRecord(complete / "complete.json", reply.dump());

    directory.reset();
    files.clear();
    ImageBuffer().swap(image);
    committed = true;
    return reply;
}

}  // namespace lumensnap::host
