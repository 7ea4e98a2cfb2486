#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace lumensnap::host {

// A moment as the user's clock shows it, in the ranges localtime gives (month and day from 1,
// second up to 60).
struct LocalTime {
    int year = 0;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const LocalTime&) const = default;
};

// The moment `when` in the local time zone.
LocalTime localTimeAt(std::time_t when);

// Images are numbered from 1 in the batch's order. Position 0 names the file an image is
// written to before it is proved whole: it has the shape of the batch's names, so a copy left
// by a killed host does not keep the expiry sweep from removing the batch.
inline constexpr int temporaryImagePosition = 0;

// The name of the image at `position` (0 to 40) of the batch `batchID` (a UUID) that began at
// `began`: "lumensnap-2026-12-18_12-40-12-c99edb-01.png". The time is the batch's start in local
// time, as the user's clock showed it; the last six hexadecimal digits of the UUID, in lower
// case, keep batches of the same second apart (the time alone repeats when the clock is set
// back or the summer hour ends); the two-digit position keeps a batch's files in its order.
// Only the characters a-z, 0-9, "-", "_" and "." occur: no shell or URI needs them quoted. A
// year past 9999 is written 9999, so that the name keeps its shape.
std::string describedImageName(const LocalTime& began, std::string_view batchID, int position);

// The reference's name of the image at `position`: "001.png".
std::string numberedImageName(int position);

// What the name of a stored image tells.
struct ImageNameParts {
    LocalTime began;         // the reference's names carry none: left as it is
    std::string batchPiece;  // the six digits of the batch's UUID; empty in the reference
    int position = 0;
    bool operator==(const ImageNameParts&) const = default;
};

// Exactly the names describedImageName gives for positions 0 to 40, and nothing else.
std::optional<ImageNameParts> readDescribedImageName(std::string_view name);
// "NNN.png" with three decimal digits.
std::optional<ImageNameParts> readNumberedImageName(std::string_view name);

// The layout's names: described on the Linux desktop, numbered in the reference.
std::string imageFileName(const LocalTime& began, std::string_view batchID, int position);
std::optional<ImageNameParts> readImageFileName(std::string_view name);

}  // namespace lumensnap::host
