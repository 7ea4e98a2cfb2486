// The host's whole message path on arbitrary input: the bytes become its standard input,
// and the loop answers them as the host would, storing into a home of its own and writing
// the committed batch to a clipboard in memory. Only a crash, a sanitizer report, or a
// store left in a state the host could not have made counts as a finding.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "host/app/message_loop.h"
#include "host/channel/framing.h"
#include "host/clipboard/memory_clipboard.h"
#include "host/storage/image_names.h"
#include "layout/platform_layout.h"

namespace {

namespace fs = std::filesystem;

// The layout's cache base folder below a home (e.g. Library/Caches).
fs::path cacheBase(const fs::path& home) {
    return home / lumensnap::layout::baseFolderInHome(lumensnap::layout::cacheBase, home.string());
}

// A home with its cache base folder, as a user's would be, for the life of the fuzzer.
const fs::path& fuzzHome() {
    static const fs::path home = [] {
        char pattern[] = "/tmp/lumensnap-fuzz-home-XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        const fs::path made = pattern;
        fs::create_directories(cacheBase(made));
        for (auto folder = cacheBase(made); folder != made.parent_path();
             folder = folder.parent_path())
            ::chmod(folder.c_str(), 0755);
        std::atexit([] { fs::remove_all(fuzzHome()); });
        return made;
    }();
    return home;
}

// What the host leaves once its loop has ended: the lock, and committed batches holding
// images under the layout's names and their completion record. A receiving folder or a temporary
// image left behind means an abandoned batch was not cleaned up.
void checkStore(const fs::path& root) {
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(root, missing)) {
        const auto name = entry.path().filename().string();
        if (name == ".lock") continue;
        if (!name.starts_with("batch-")) std::abort();
        bool recorded = false;
        for (const auto& file : fs::directory_iterator(entry.path())) {
            const auto inner = file.path().filename().string();
            recorded = recorded || inner == "complete.json";
            const auto image = lumensnap::host::readImageFileName(inner);
            if (inner != "complete.json" &&
                !(image && image->position != lumensnap::host::temporaryImagePosition))
                std::abort();
        }
        if (!recorded) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& home = fuzzHome();
    const int input = ::memfd_create("host-input", MFD_CLOEXEC);
    const int output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (input < 0 || output < 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        const ssize_t put = ::write(input, data + done, size - done);
        if (put <= 0) std::abort();
        done += static_cast<std::size_t>(put);
    }
    ::lseek(input, 0, SEEK_SET);
    {
        // A file never leaves poll waiting, so the time-out never comes into play.
        lumensnap::host::Channel channel(input, output, std::chrono::milliseconds(1000));
        lumensnap::host::MemoryClipboard clipboard;
        lumensnap::host::runMessageLoop(channel, clipboard, [] { return fuzzHome(); });
    }
    ::close(input);
    ::close(output);

    // Every input starts from an empty cache, as a first run would.
    const fs::path store = cacheBase(home) / "LumensnapStore";
    checkStore(store / "Clipboard");
    fs::remove_all(store);
    return 0;
}
