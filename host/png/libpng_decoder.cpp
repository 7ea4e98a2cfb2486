#include "host/png/libpng_decoder.h"

#include <png.h>

#include <cstring>
#include <new>

#include "host/png/png_validation.h"

namespace lumensnap::host {

namespace {

// The signature and the IHDR chunk, which must come first: fed alone, so that
// the header's size is judged before libpng reads any further.
constexpr std::size_t headerBytes = 33;
constexpr png_uint_32 idatChunk = 0x49444154;  // "IDAT" as libpng reports chunk types
constexpr int interlacePasses = 7;

// Everything the callbacks learn. Plain data only: libpng leaves its callbacks
// by longjmp, which skips destructors.
struct Progress {
    bool identified;  // every chunk before the image data read; one still image
    bool damaged;     // libpng patched over a fault in the image data
    bool ended;       // IEND reached
    png_uint_32 rows[interlacePasses];
};

enum class ReadOutcome { finished, refusedBeforeImage, failedInImage, outOfMemory };

Progress* progressOf(png_structp png) {
    return static_cast<Progress*>(png_get_progressive_ptr(png));
}

// libpng's own handler would print to standard error, which belongs to the browser.
void onError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

// Inside IDAT, libpng only warns about a bad Adler-32, a damaged end of the zlib
// stream or data past the last row; each of those means the image data is broken.
void onWarning(png_structp png, png_const_charp) {
    auto* progress = static_cast<Progress*>(png_get_error_ptr(png));
    if (progress->identified && png_get_io_chunk_type(png) == idatChunk) progress->damaged = true;
}

// Called once, at the first IDAT chunk.
void onInfo(png_structp png, png_infop info) {
    png_unknown_chunkp unknown = nullptr;
    const int count = png_get_unknown_chunks(png, info, &unknown);
    for (int i = 0; i < count; ++i)
        if (std::memcmp(unknown[i].name, "acTL", 4) == 0) png_error(png, "animated PNG");
    png_start_read_image(png);
    progressOf(png)->identified = true;
}

// libpng has unfiltered the row into its own row buffer; nothing of it is kept.
void onRow(png_structp png, png_bytep, png_uint_32, int pass) {
    if (pass >= 0 && pass < interlacePasses) ++progressOf(png)->rows[pass];
}

void onEnd(png_structp png, png_infop) {
    progressOf(png)->ended = true;
}

// The only frame that setjmp guards. Nothing in it has a destructor.
ReadOutcome readProgressively(const unsigned char* data, std::size_t size, Progress* progress,
                              png_uint_32* width, png_uint_32* height, int* interlace) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, progress, onError, onWarning);
    if (png == nullptr) return ReadOutcome::outOfMemory;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return ReadOutcome::outOfMemory;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return progress->identified ? ReadOutcome::failedInImage : ReadOutcome::refusedBeforeImage;
    }

    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_WARN_DISCARD);
    png_set_option(png, PNG_IGNORE_ADLER32, 0);  // a plain boolean: PNG_OPTION_OFF would mean on
    static const png_byte animationControl[] = {'a', 'c', 'T', 'L', '\0'};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, animationControl, 1);
    png_set_progressive_read_fn(png, progress, onInfo, onRow, onEnd);

    // libpng only reads from the buffer; its interface is not const.
    png_bytep bytes = const_cast<png_bytep>(data);
    png_process_data(png, info, bytes, headerBytes);
    *width = png_get_image_width(png, info);  // 0 when no IHDR was read
    *height = png_get_image_height(png, info);
    *interlace = png_get_interlace_type(png, info);
    if (!pixelSizeAllowed(*width, *height)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return ReadOutcome::refusedBeforeImage;
    }
    png_process_data(png, info, bytes + headerBytes, size - headerBytes);
    png_destroy_read_struct(&png, &info, nullptr);
    return ReadOutcome::finished;
}

// Every row of every pass arrived: the decoded image has the header's size.
bool everyRowDecoded(const Progress& progress, png_uint_32 width, png_uint_32 height,
                     int interlace) {
    if (interlace == PNG_INTERLACE_NONE) {
        for (int pass = 1; pass < interlacePasses; ++pass)
            if (progress.rows[pass] != 0) return false;
        return progress.rows[0] == height;
    }
    for (int pass = 0; pass < interlacePasses; ++pass) {
        const png_uint_32 expected =
            PNG_PASS_COLS(width, pass) == 0 ? 0 : PNG_PASS_ROWS(height, pass);
        if (progress.rows[pass] != expected) return false;
    }
    return true;
}

}  // namespace

PNGDecoding decodeWithLibpng(std::span<const unsigned char> bytes) {
    if (bytes.size() < headerBytes) return {PNGVerdict::invalid};
    Progress progress{};
    png_uint_32 width = 0, height = 0;
    int interlace = PNG_INTERLACE_NONE;
    switch (readProgressively(bytes.data(), bytes.size(), &progress, &width, &height, &interlace)) {
        case ReadOutcome::outOfMemory:
            throw std::bad_alloc();
        case ReadOutcome::refusedBeforeImage:
            return {PNGVerdict::invalid};
        case ReadOutcome::failedInImage:
            return {PNGVerdict::undecodable};
        case ReadOutcome::finished:
            break;
    }
    // The stream ended before its image data: libpng never reached a readable image.
    if (!progress.identified) return {PNGVerdict::invalid};
    if (progress.damaged || !progress.ended || !everyRowDecoded(progress, width, height, interlace))
        return {PNGVerdict::undecodable};
    return {PNGVerdict::decoded, width, height};
}

}  // namespace lumensnap::host
