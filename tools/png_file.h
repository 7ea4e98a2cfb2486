#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace lumensnap::tools {

// One PNG file to send, opened up front so that an unreadable file is refused
// before any host starts; its bytes are read piece by piece while sending.
class PngFile {
  public:
    // Throws SendFailure when the path cannot be opened for reading or is not a regular file.
    explicit PngFile(std::filesystem::path path);
    ~PngFile();
    PngFile(PngFile&& other) noexcept;
    PngFile(const PngFile&) = delete;
    PngFile& operator=(const PngFile&) = delete;
    PngFile& operator=(PngFile&&) = delete;

    const std::filesystem::path& path() const { return location; }
    std::uint64_t size() const { return bytes; }

    // Fills the whole of piece with the next bytes; throws SendFailure when the
    // file ends early (it changed since it was opened).
    void readNext(std::span<unsigned char> piece);

  private:
    std::filesystem::path location;
    int fd = -1;
    std::uint64_t bytes = 0;
};

}  // namespace lumensnap::tools
