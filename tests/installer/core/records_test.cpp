#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "installer/core/digest.h"
#include "installer/core/install_failure.h"
#include "installer/core/owned_receipt.h"
#include "installer/core/release_config.h"

namespace lumensnap::installer {
namespace {

constexpr const char* fullRelease =
    R"({"version":"0.4.2","extensionID":"abcdefghijklmnopabcdefghijklmnop",)"
    R"("hostSHA256":"00ff","production":true,"distributionReady":true})";

TEST(ReleaseConfigTest, DecodesEveryField) {
    const auto config = decodeReleaseConfig(fullRelease);
    EXPECT_EQ(config.version, "0.4.2");
    EXPECT_EQ(config.extensionID, "abcdefghijklmnopabcdefghijklmnop");
    EXPECT_EQ(config.hostSHA256, "00ff");
    EXPECT_TRUE(config.production);
    EXPECT_EQ(config.distributionReady, std::optional<bool>(true));
}

TEST(ReleaseConfigTest, DistributionReadyMissingOrNullIsAbsentAndOtherKeysAreIgnored) {
    for (const char* text : {
             R"({"version":"0.4.0","extensionID":"a","hostSHA256":"b","production":false})",
             R"({"version":"0.4.0","extensionID":"a","hostSHA256":"b","production":false,)"
             R"("distributionReady":null,"signedBy":"someone","extra":[1,2]})",
         }) {
        SCOPED_TRACE(text);
        const auto config = decodeReleaseConfig(text);
        EXPECT_FALSE(config.distributionReady.has_value());
        EXPECT_FALSE(config.production);
    }
    EXPECT_EQ(decodeReleaseConfig(R"({"version":"0.4.0","extensionID":"a","hostSHA256":"b",)"
                                  R"("production":false,"distributionReady":false})")
                  .distributionReady,
              std::optional<bool>(false));
}

TEST(ReleaseConfigTest, WrongShapesFailWithTheDecodersOwnError) {
    for (const char* text : {
             R"({"version":"0.4.2","extensionID":"a","hostSHA256":"b","production":"true"})",
             R"({"version":"0.4.2","extensionID":"a","hostSHA256":"b","production":1})",
             R"({"version":"0.4.2","extensionID":"a","hostSHA256":"b"})",
             R"({"extensionID":"a","hostSHA256":"b","production":true})",
             R"({"version":"0.4.2","hostSHA256":"b","production":true})",
             R"({"version":"0.4.2","extensionID":"a","production":true})",
             R"({"Version":"0.4.2","extensionID":"a","hostSHA256":"b","production":true})",
             R"({"version":42,"extensionID":"a","hostSHA256":"b","production":true})",
             R"({"version":"0.4.2","extensionID":"a","hostSHA256":null,"production":true})",
             R"({"version":"0.4.2","extensionID":"a","hostSHA256":"b","production":true,)"
             R"("distributionReady":"true"})",
             R"(["version","0.4.2"])",
             R"("text")",
             R"({"version":"0.4.2")",
             R"({} {})",
             "",
         }) {
        SCOPED_TRACE(text);
        EXPECT_THROW(decodeReleaseConfig(text), nlohmann::json::exception);
    }
}

TEST(OwnedReceiptTest, DecodesAnyFormatNumberAndIgnoresOtherKeys) {
    const auto receipt =
        decodeReceipt(R"({"format":2,"hostSHA256":"h","manifestSHA256":"m","extensionID":"e",)"
                      R"("version":"0.4.0","note":"ignored"})");
    EXPECT_EQ(receipt.format, 2);
    EXPECT_EQ(receipt.hostSHA256, "h");
    EXPECT_EQ(receipt.manifestSHA256, "m");
    EXPECT_EQ(receipt.extensionID, "e");
    EXPECT_EQ(receipt.version, "0.4.0");
}

// "format" must be an integer number. 1.0 has an integral value and reads as 1, as the
// platform decoder reads it; a fraction, a string or a number past 64 bits does not decode.
TEST(OwnedReceiptTest, FormatMustBeAnInteger) {
    const auto withFormat = [](const std::string& format) {
        return R"({"format":)" + format +
               R"(,"hostSHA256":"h","manifestSHA256":"m","extensionID":"e","version":"v"})";
    };
    EXPECT_EQ(decodeReceipt(withFormat("1")).format, 1);
    EXPECT_EQ(decodeReceipt(withFormat("1.0")).format, 1);
    EXPECT_EQ(decodeReceipt(withFormat("-3")).format, -3);
    for (const char* bad : {"1.5", "\"1\"", "true", "null", "18446744073709551615", "1e300"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(decodeReceipt(withFormat(bad)), nlohmann::json::type_error);
    }
}

TEST(OwnedReceiptTest, EveryKeyIsRequired) {
    const nlohmann::json complete = {{"format", 1},
                                     {"hostSHA256", "h"},
                                     {"manifestSHA256", "m"},
                                     {"extensionID", "e"},
                                     {"version", "v"}};
    for (const auto& [key, value] : complete.items()) {
        SCOPED_TRACE(key);
        auto partial = complete;
        partial.erase(key);
        EXPECT_THROW(decodeReceipt(partial.dump()), nlohmann::json::out_of_range);
    }
    EXPECT_THROW(decodeReceipt("not json"), nlohmann::json::parse_error);
}

TEST(OwnedReceiptTest, EncodesCompactlyWithExactlyTheFiveKeys) {
    const OwnedReceipt receipt{.format = 1,
                               .hostSHA256 = "aa",
                               .manifestSHA256 = "bb",
                               .extensionID = "abcdefghijklmnopabcdefghijklmnop",
                               .version = "0.4.2",
                               .manifests = std::nullopt,
                               .folders = std::nullopt,
                               .firefoxManifestSHA256 = std::nullopt};
    const auto text = encodeReceipt(receipt);
    EXPECT_EQ(text, R"({"extensionID":"abcdefghijklmnopabcdefghijklmnop","format":1,)"
                    R"("hostSHA256":"aa","manifestSHA256":"bb","version":"0.4.2"})");
    const auto back = decodeReceipt(text);
    EXPECT_EQ(back.format, 1);
    EXPECT_EQ(back.manifestSHA256, "bb");
    EXPECT_EQ(back.firefoxManifestSHA256, std::nullopt);
}

// The Firefox manifest's digest travels only when there is one, and one that is not a string
// is no digest: the ownership check then finds the Firefox manifest unvouched for.
TEST(OwnedReceiptTest, CarriesTheFirefoxManifestsDigestWhenThereIsOne) {
    OwnedReceipt receipt{.format = 1,
                         .hostSHA256 = "aa",
                         .manifestSHA256 = "bb",
                         .extensionID = "abcdefghijklmnopabcdefghijklmnop",
                         .version = "0.4.2",
                         .manifests = std::vector<std::string>{"m"},
                         .folders = std::nullopt,
                         .firefoxManifestSHA256 = "cc"};
    auto object = nlohmann::json::parse(encodeReceipt(receipt));
    EXPECT_EQ(object.at("firefoxManifestSHA256"), "cc");
    EXPECT_EQ(decodeReceipt(object.dump()).firefoxManifestSHA256, "cc");
    object["firefoxManifestSHA256"] = 7;
    EXPECT_EQ(decodeReceipt(object.dump()).firefoxManifestSHA256, std::nullopt);
}

TEST(DigestTest, IsLowerCaseHexSHA256) {
    EXPECT_EQ(digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digest(std::string("\0\xff", 2)),
              "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8");
}

TEST(InstallFailureTest, DescriptionIsExactlyTheMessage) {
    try {
        abort("Home directory does not exist.");
        FAIL() << "abort returned";
    } catch (const InstallFailure& failure) {
        EXPECT_EQ(failure.message, "Home directory does not exist.");
        EXPECT_STREQ(failure.what(), "Home directory does not exist.");
        EXPECT_EQ(failure.errorDescription(), "Home directory does not exist.");
    }
}

}  // namespace
}  // namespace lumensnap::installer
