#include "host/storage/image_names.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "host/common/limits.h"
#include "layout/platform_layout.h"

namespace lumensnap::host {

namespace {

// The shape of a described name: '#' a decimal digit, 'x' a lower-case hexadecimal digit,
// every other character itself.
constexpr std::string_view describedShape = "lumensnap-####-##-##_##-##-##-xxxxxx-##.png";
constexpr std::size_t batchPieceLength = 6;

struct Field {
    std::size_t offset;
    std::size_t length;
    int lowest;
    int highest;
};
constexpr Field yearField{10, 4, 0, 9999};
constexpr Field monthField{15, 2, 1, 12};
constexpr Field dayField{18, 2, 1, 31};
constexpr Field hourField{21, 2, 0, 23};
constexpr Field minuteField{24, 2, 0, 59};
constexpr Field secondField{27, 2, 0, 60};
constexpr std::size_t batchPieceOffset = 30;
constexpr Field positionField{37, 2, temporaryImagePosition, int(maxImagesPerBatch)};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool fitsShape(std::string_view name, std::string_view shape) {
    if (name.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = name[i];
        const bool fits = shape[i] == '#'   ? isDigit(c)
                          : shape[i] == 'x' ? isDigit(c) || (c >= 'a' && c <= 'f')
                                            : c == shape[i];
        if (!fits) return false;
    }
    return true;
}

// The field's digits as a number, when it lies in the field's range.
std::optional<int> fieldOf(std::string_view name, const Field& field) {
    int value = 0;
    for (const char c : name.substr(field.offset, field.length)) value = value * 10 + (c - '0');
    if (value < field.lowest || value > field.highest) return std::nullopt;
    return value;
}

char lowerCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

LocalTime localTimeAt(std::time_t when) {
    ::tzset();
    std::tm local{};
    if (::localtime_r(&when, &local) == nullptr)
        throw std::system_error(errno, std::generic_category(), "localtime");
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec};
}

std::string describedImageName(const LocalTime& began, std::string_view batchID, int position) {
    std::string piece(batchID.substr(batchID.size() - std::min(batchID.size(), batchPieceLength)));
    std::transform(piece.begin(), piece.end(), piece.begin(), lowerCase);
    char name[64];
    std::snprintf(name, sizeof name, "lumensnap-%04d-%02d-%02d_%02d-%02d-%02d-%s-%02d.png",
                  std::clamp(began.year, 0, 9999), began.month, began.day, began.hour, began.minute,
                  began.second, piece.c_str(), position);
    return name;
}

std::string numberedImageName(int position) {
    char name[16];
    std::snprintf(name, sizeof name, "%03d.png", position);
    return name;
}

std::optional<ImageNameParts> readDescribedImageName(std::string_view name) {
    if (!fitsShape(name, describedShape)) return std::nullopt;
    const auto year = fieldOf(name, yearField);
    const auto month = fieldOf(name, monthField);
    const auto day = fieldOf(name, dayField);
    const auto hour = fieldOf(name, hourField);
    const auto minute = fieldOf(name, minuteField);
    const auto second = fieldOf(name, secondField);
    const auto position = fieldOf(name, positionField);
    if (!year || !month || !day || !hour || !minute || !second || !position) return std::nullopt;
    return ImageNameParts{{*year, *month, *day, *hour, *minute, *second},
                          std::string(name.substr(batchPieceOffset, batchPieceLength)),
                          *position};
}

std::optional<ImageNameParts> readNumberedImageName(std::string_view name) {
    if (!fitsShape(name, "###.png")) return std::nullopt;
    return ImageNameParts{{}, {}, (name[0] - '0') * 100 + (name[1] - '0') * 10 + (name[2] - '0')};
}

std::string imageFileName(const LocalTime& began, std::string_view batchID, int position) {
    return layout::describedImageNames ? describedImageName(began, batchID, position)
                                       : numberedImageName(position);
}

std::optional<ImageNameParts> readImageFileName(std::string_view name) {
    return layout::describedImageNames ? readDescribedImageName(name) : readNumberedImageName(name);
}

}  // namespace lumensnap::host
