#include "host/transfer/batch_id.h"

#include <gtest/gtest.h>

#include <string>

namespace lumensnap::host {
namespace {

TEST(BatchIdentifier, AcceptsTheHyphenatedFormInEitherCase) {
    EXPECT_TRUE(isBatchIdentifier("0f8fad5b-d9cb-469f-a165-70867728950e"));
    EXPECT_TRUE(isBatchIdentifier("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_TRUE(isBatchIdentifier("0F8fad5B-d9CB-469f-A165-70867728950e"));
    EXPECT_TRUE(isBatchIdentifier("00000000-0000-0000-0000-000000000000"));
}

TEST(BatchIdentifier, RefusesEveryOtherShape) {
    for (const std::string text : {
             "0f8fad5bd9cb469fa16570867728950e",        // no hyphens
             "{0f8fad5b-d9cb-469f-a165-70867728950e}",  // braces
             "0f8fad5b-d9cb-469f-a165-70867728950",     // one digit short
             "0f8fad5b-d9cb-469f-a165-70867728950e0",   // one digit more
             "0f8fad5bd-9cb-469f-a165-70867728950e",    // hyphen out of place
             "0f8fad5b-d9cb-469f-a165-70867728950g",    // not hexadecimal
             "0f8fad5b-d9cb-469f-a165-7086772895 e",    // space
             "0f8fad5b-d9cb-469f-a165-70867728950\n",   // line break
             "------------------------------------",    // passes the cleanup name rule only
             "",
         })
        EXPECT_FALSE(isBatchIdentifier(text)) << text;
}

}  // namespace
}  // namespace lumensnap::host
