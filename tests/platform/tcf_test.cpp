// The TC string against the public TCF v2.2 core-segment layout, read back with a decoder of our own.
#include "platform/tcf.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/tcf_decoder.h"

namespace {

using platform::tcf::BitsOf;
using platform::tcf::CoreSegment;
using platform::tcf::Encode;
using shiftrace::testing::DecodeTcString;

CoreSegment Sample() {
    CoreSegment c;
    c.created = 17672256000;
    c.lastUpdated = 17672259999;
    c.cmpId = 300;
    c.cmpVersion = 2;
    c.consentScreen = 1;
    c.consentLanguage = "DE";
    c.vendorListVersion = 80;
    c.specialFeatureOptIns = BitsOf("01");
    c.purposesConsent = BitsOf("1011111111");
    c.purposesLITransparency = BitsOf("01000011111");
    c.publisherCC = "GB";
    c.vendorConsents = BitsOf("0010000001");
    c.vendorLegitimateInterests = BitsOf("1");
    return c;
}

TEST(TcfTest, EveryCoreFieldReadsBackAtItsWidthAndOffset) {
    const std::string text = Encode(Sample());
    auto d = DecodeTcString(text);
    ASSERT_TRUE(d) << text;
    EXPECT_EQ(d->version, 2);
    EXPECT_EQ(d->created, 17672256000);
    EXPECT_EQ(d->lastUpdated, 17672259999);
    EXPECT_EQ(d->cmpId, 300);
    EXPECT_EQ(d->cmpVersion, 2);
    EXPECT_EQ(d->consentScreen, 1);
    EXPECT_EQ(d->consentLanguage, "DE");
    EXPECT_EQ(d->vendorListVersion, 80);
    EXPECT_EQ(d->tcfPolicyVersion, 4);
    EXPECT_TRUE(d->isServiceSpecific);
    EXPECT_FALSE(d->useNonStandardTexts);
    EXPECT_EQ(d->specialFeatureOptIns, "010000000000");
    EXPECT_EQ(d->purposesConsent, "101111111100000000000000");
    EXPECT_EQ(d->purposesLITransparency, "010000111110000000000000");
    EXPECT_FALSE(d->purposeOneTreatment);
    EXPECT_EQ(d->publisherCC, "GB");
    EXPECT_EQ(d->vendorConsents, "0010000001");
    EXPECT_EQ(d->vendorLegitimateInterests, "1");
    EXPECT_EQ(d->numPubRestrictions, 0);
    // The fixed part is 213 bits; then 17 + 10, 17 + 1 and 12: zero padding only to the next whole byte.
    EXPECT_EQ(d->bitsRead, 213u + 27u + 18u + 12u);
    EXPECT_LT(d->bitsTotal - d->bitsRead, 8u + 6u);
}

TEST(TcfTest, TheStringIsBase64UrlWithoutPaddingAndStartsAsEveryVersionTwoStringDoes) {
    CoreSegment c = Sample();
    // Enough vendors that some 6-bit groups come out as 62 and 63, the two characters base64url changes.
    c.vendorConsents.assign(600, true);
    const std::string text = Encode(c);
    EXPECT_EQ(text.front(), 'C');  // 000010 in the first six bits
    EXPECT_EQ(text.find_first_of("+/="), std::string::npos) << text;
    EXPECT_NE(text.find('_'), std::string::npos);
    auto d = DecodeTcString(text);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->vendorConsents, std::string(600, '1'));
}

TEST(TcfTest, FieldsOutOfRangeAreCutToTheirWidthAndBadLettersBecomeAA) {
    CoreSegment c = Sample();
    c.cmpId = 4096 + 7;  // 12 bits
    c.consentLanguage = "en";
    c.publisherCC = "USA";
    c.purposesConsent.assign(30, true);  // only 24 purpose bits exist
    auto d = DecodeTcString(Encode(c));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->cmpId, 7);
    EXPECT_EQ(d->consentLanguage, "AA");
    EXPECT_EQ(d->publisherCC, "AA");
    EXPECT_EQ(d->purposesConsent, std::string(24, '1'));
    EXPECT_EQ(d->vendorListVersion, 80) << "the fields after a cut one stay in place";
}

}  // namespace
