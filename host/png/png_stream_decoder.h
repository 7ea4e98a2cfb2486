#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/png/png_identification.h"
#include "host/png/png_scanlines.h"

struct inflate_state;

namespace lumensnap::host {

// A validating PNG decoder that streams the image data through ISA-L's inflate
// and a small output window, checking every decompressed byte's place in the
// scanline layout but never reconstructing pixel values.
//
// Why that proves the image decodes: undoing the row filters (None, Sub, Up,
// Average, Paeth) is arithmetic modulo 256 on bytes that are all present once
// each row has its filter type and its exact length, so it cannot fail; sample
// values cannot be out of range (every bit pattern is a sample, unused bits at
// a row's end are ignored), and readers do not refuse a palette index past the
// palette. What can fail is everything checked here: the chunks, the zlib
// stream and the layout of its output.
//
// The zlib wrapper is read here and the deflate data inflated raw, so that the
// Adler-32 is summed by our own vectorised adler32 rather than ISA-L's.
//
// One decoder is reused for every image, so its inflate state (about 100 KiB)
// and windows are touched once per process, not once per image.
class PngStreamDecoder {
  public:
    PngStreamDecoder();
    ~PngStreamDecoder();
    PngStreamDecoder(const PngStreamDecoder&) = delete;
    PngStreamDecoder& operator=(const PngStreamDecoder&) = delete;

    // Decodes the image data of an identified PNG and checks everything after
    // it: contiguous IDAT chunks with matching CRCs holding exactly one zlib
    // stream (deflate, a window of at most 32 KiB that no distance exceeds, no
    // preset dictionary, a valid header check and Adler-32) whose output is
    // exactly the scanline layout; then whole chunks up to an empty IEND that
    // ends the bytes, with no IHDR, PLTE, IDAT or unknown critical chunk there.
    // (An acTL after the image data is ignored, as animation readers do.)
    // False when any of that fails, or when arrival is called off.
    bool decodes(PngBytes bytes, const PngLayout& layout,
                 const ByteArrival& arrival = AllBytesPresent{});

  private:
    bool takeImageData(PngBytes data, ScanlineLayout& rows);
    bool startStream();
    bool takeTrailer(PngBytes data);

    static constexpr std::size_t windowSize = 64 * 1024;
    std::unique_ptr<inflate_state> inflater;
    std::unique_ptr<unsigned char[]> window;
    std::uint32_t adler = 1;  // of the image data inflated so far
    std::array<unsigned char, 2> zlibHeader{};
    std::size_t zlibHeaderSeen = 0;
    std::array<unsigned char, 4> trailer{};  // the Adler-32 after the deflate data
    std::size_t trailerSeen = 0;
    bool finished = false;  // the deflate data has ended
};

}  // namespace lumensnap::host
