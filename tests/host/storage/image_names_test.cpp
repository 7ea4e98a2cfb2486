#include "host/storage/image_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "host/storage/batch_names.h"
#include "layout/platform_layout.h"

namespace lumensnap::host {
namespace {

const std::string batchID = "629b32d9-d102-4b7b-bd87-73d73ac99edb";
const LocalTime afternoon{2026, 12, 18, 12, 40, 12};

TEST(ImageNames, ADescribedNameTellsTheTimeTheBatchAndThePosition) {
    const struct {
        LocalTime began;
        std::string batch;
        int position;
        const char* name;
    } cases[] = {
        {afternoon, batchID, 1, "lumensnap-2026-12-18_12-40-12-c99edb-01.png"},
        {afternoon, batchID, 40, "lumensnap-2026-12-18_12-40-12-c99edb-40.png"},
        {afternoon, batchID, temporaryImagePosition, "lumensnap-2026-12-18_12-40-12-c99edb-00.png"},
        {{2027, 1, 2, 3, 4, 5}, batchID, 9, "lumensnap-2027-01-02_03-04-05-c99edb-09.png"},
        {{2016, 12, 31, 23, 59, 60}, batchID, 2, "lumensnap-2016-12-31_23-59-60-c99edb-02.png"},
        // The peer's letter case stays on the folder; names are always in lower case.
        {afternoon, "629B32D9-D102-4B7B-BD87-73D73AC99EDB", 3,
         "lumensnap-2026-12-18_12-40-12-c99edb-03.png"},
        // A clock set far back or forward still gives a name of the same shape.
        {{1970, 1, 1, 0, 0, 0}, batchID, 1, "lumensnap-1970-01-01_00-00-00-c99edb-01.png"},
        {{987, 6, 5, 4, 3, 2}, batchID, 1, "lumensnap-0987-06-05_04-03-02-c99edb-01.png"},
        {{12026, 6, 5, 4, 3, 2}, batchID, 1, "lumensnap-9999-06-05_04-03-02-c99edb-01.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describedImageName(c.began, c.batch, c.position), c.name);
        const auto parts = readDescribedImageName(c.name);
        ASSERT_TRUE(parts);
        EXPECT_EQ(parts->position, c.position);
        EXPECT_EQ(parts->batchPiece, "c99edb");
        EXPECT_EQ(describedImageName(parts->began, parts->batchPiece, parts->position), c.name);
    }
}

TEST(ImageNames, DescribedNamesSortByTimeThenBatchThenPosition) {
    std::vector<std::string> names;
    for (const LocalTime& began : {afternoon, LocalTime{2026, 12, 18, 12, 40, 13}})
        for (const std::string& batch :
             {batchID, std::string("ffffffff-0000-4000-8000-000000c99edc")})
            for (int position = 1; position <= 40; ++position)
                names.push_back(describedImageName(began, batch, position));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

TEST(ImageNames, OnlyTheExactDescribedShapeIsRead) {
    for (const std::string& name : std::vector<std::string>{
             "lumensnap-2026-12-18_12-40-12-c99edb-41.png",   // past the last position
             "lumensnap-2026-12-18_12-40-12-c99edb-1.png",    // one digit
             "lumensnap-2026-12-18_12-40-12-c99edb-001.png",  // three digits
             "lumensnap-2026-12-18_12-40-12-C99EDB-01.png",   // upper case
             "lumensnap-2026-12-18_12-40-12-c99edg-01.png",   // not hexadecimal
             "lumensnap-2026-12-18_12-40-12-c99ed-01.png",    // five digits of the batch
             "lumensnap-2026-12-18_12-40-12-01.png",          // no batch
             "lumensnap-2026-00-18_12-40-12-c99edb-01.png",   // month 0
             "lumensnap-2026-13-18_12-40-12-c99edb-01.png",   // month 13
             "lumensnap-2026-12-00_12-40-12-c99edb-01.png",   // day 0
             "lumensnap-2026-12-32_12-40-12-c99edb-01.png",   // day 32
             "lumensnap-2026-12-18_24-40-12-c99edb-01.png",   // hour 24
             "lumensnap-2026-12-18_12-60-12-c99edb-01.png",   // minute 60
             "lumensnap-2026-12-18_12-40-61-c99edb-01.png",   // second 61
             "lumensnap-2026-12-18 12-40-12-c99edb-01.png",   // a space
             "lumensnap-2026-12-18_12:40:12-c99edb-01.png",   // colons
             "Lumensnap-2026-12-18_12-40-12-c99edb-01.png",   // capital
             "lumensnap-2026-12-18_12-40-12-c99edb-01.PNG",
             "lumensnap-2026-12-18_12-40-12-c99edb-01.png.part",
             "xlumensnap-2026-12-18_12-40-12-c99edb-01.png",
             std::string("lumensnap-2026-12-18_12-40-12-c99edb-01.png\0", 44),
             "001.png",
             "",
         })
        EXPECT_EQ(readDescribedImageName(name), std::nullopt) << name;
}

TEST(ImageNames, NumberedNamesAreThreeDigitsAsBefore) {
    EXPECT_EQ(numberedImageName(1), "001.png");
    EXPECT_EQ(numberedImageName(40), "040.png");
    EXPECT_EQ(numberedImageName(temporaryImagePosition), "000.png");
    for (const int position : {0, 1, 40, 999})
        EXPECT_EQ(readNumberedImageName(numberedImageName(position))->position, position);
    for (const std::string name : {"01.png", "0001.png", "00a.png", "001.PNG", "001.png.part",
                                   " 001.png", "lumensnap-2026-12-18_12-40-12-c99edb-01.png"})
        EXPECT_EQ(readNumberedImageName(name), std::nullopt) << name;
}

// What a batch folder may hold in this build: its layout's image names (the temporary one
// too) and the completion record. The Linux edition also takes the numbered names its earlier
// versions stored, so that their batches still expire; the reference takes nothing else.
TEST(ImageNames, ABatchHoldsOnlyTheLayoutsNames) {
    for (const int position : {temporaryImagePosition, 1, 40})
        EXPECT_TRUE(isBatchEntryName(imageFileName(afternoon, batchID, position))) << position;
    EXPECT_TRUE(isBatchEntryName("complete.json"));
    EXPECT_TRUE(isBatchEntryName(numberedImageName(1)));
    EXPECT_EQ(isBatchEntryName(describedImageName(afternoon, batchID, 1)),
              layout::describedImageNames);
    for (const std::string name : {"notes.txt", "x.png", "complete.json.part", "01.png"})
        EXPECT_FALSE(isBatchEntryName(name)) << name;
}

// The time in a name is the one the user's clock shows, summer hour included; the hour that
// repeats when the summer hour ends gives two batches the same time, and their UUIDs differ.
TEST(ImageNames, TheTimeIsTheLocalTime) {
    const char* saved = std::getenv("TZ");
    const std::optional<std::string> original =
        saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    const LocalTime summer = localTimeAt(1'792'888'200);  // 2026-10-25 00:30 UTC
    const LocalTime winter = localTimeAt(1'792'891'800);  // an hour later
    ::setenv("TZ", "UTC0", 1);
    const LocalTime utc = localTimeAt(1'792'888'200);
    if (original)
        ::setenv("TZ", original->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();

    EXPECT_EQ(summer, (LocalTime{2026, 10, 25, 2, 30, 0}));
    EXPECT_EQ(winter, summer);
    EXPECT_EQ(utc, (LocalTime{2026, 10, 25, 0, 30, 0}));
}

}  // namespace
}  // namespace lumensnap::host
