#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "host/common/bridge_error.h"
#include "host/common/system_calls.h"
#include "host/storage/file_status.h"
#include "host/transfer/transfer.h"

namespace lumensnap::host {

namespace {

// Creates a new private file holding text inside the held folder; nothing is
// followed or replaced. A record that cannot be written whole is not left behind.
void writeRecord(int folder, const char* name, const std::string& text) {
    FileDescriptor fd(retryOnInterrupt([&] {
        return ::openat(folder, name,
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    }));
    if (!fd.valid()) return;
    bool whole = ::fchmod(fd.get(), 0600) == 0 && writeAll(fd.get(), std::span(text));
    if (::close(fd.release()) != 0) whole = false;
    if (!whole) ::unlinkat(folder, name, 0);
}

}  // namespace

std::vector<std::filesystem::path> Transfer::filePaths() const {
    std::vector<std::filesystem::path> paths;
    for (const auto& file : files) paths.push_back(root.path() / folderName / file.name);
    return paths;
}

bool Transfer::storedFilesAreOurs() const {
    // The folder that carries the batch's name is the one held: a real folder of the user.
    const auto held = statusOf(folder.get());
    const auto named = statusAt(root.descriptor(), folderName);
    if (!held || !named || !S_ISDIR(named->st_mode) || named->st_uid != ::getuid() ||
        identityOf(*held) != identityOf(*named))
        return false;
    for (const auto& file : files) {
        // A stored image the clipboard may point at: the very file written, still the
        // user's own non-empty regular file, ...
        const auto inFolder = statusAt(folder.get(), file.name);
        if (!inFolder || !S_ISREG(inFolder->st_mode) || inFolder->st_uid != ::getuid() ||
            inFolder->st_size <= 0 || identityOf(*inFolder) != file.identity)
            return false;
        // ... and what its path names when a reader resolves it, links and all.
        struct stat resolved {};
        const auto path = root.path() / folderName / file.name;
        if (::stat(path.c_str(), &resolved) != 0 || identityOf(resolved) != file.identity)
            return false;
    }
    return true;
}

Reply Transfer::commit(const Message& message) {
    schema(message, {"op", "v"});
    if (!folder.valid() || !id || imageSize != 0 || std::ssize(files) != expected)
        fail("Batch is incomplete; clipboard unchanged.");

    // A batch already complete under this name is never replaced.
    const auto complete = "batch-" + *id;
    if (::renameat2(root.descriptor(), folderName.c_str(), root.descriptor(), complete.c_str(),
                    RENAME_NOREPLACE) != 0)
        throw std::system_error(errno, std::generic_category(), "rename " + folderName);
    folderName = complete;

    // The last step before the clipboard: through a link, or a folder another user controls,
    // the clipboard and the record would reach files elsewhere.
    if (!storedFilesAreOurs()) fail("A completed PNG is unavailable; clipboard unchanged.");

    // From here on the previous clipboard contents are gone.
    const auto paths = filePaths();
    clipboard.clear();
    const bool written = clipboard.writeFileURLs(paths);
    // Proved again after the read-back: the holder's start gives a window to swap a folder.
    if (!written || clipboard.readFileURLs() != paths || !storedFilesAreOurs()) {
        // The batch is about to be removed: the clipboard must not keep pointing at it.
        clipboard.clear();
        fail(
            "Final clipboard write failed. Previous clipboard cannot be restored. Download PNGs "
            "instead.");
    }

    Reply order = Reply::array();
    for (const auto& file : files) order.push_back(file.name);
    Reply sizes = Reply::array();
    for (const auto& [width, height] : dimensions) sizes.push_back({width, height});
    Reply reply{{"ok", true},
                {"count", files.size()},
                {"order", std::move(order)},
                {"dimensions", std::move(sizes)},
                {"bytes", total}};
    writeRecord(folder.get(), "complete.json", reply.dump());

    folder.reset();
    files.clear();
    ImageBuffer().swap(image);
    committed = true;
    return reply;
}

}  // namespace lumensnap::host
