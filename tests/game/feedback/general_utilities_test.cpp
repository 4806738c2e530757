/*
 * Checks helpers for amounts, enum names, clock times, integers, lists and vectors with pairs of
 * input and expected output. No engine runtime or fixture is needed, as the results are plain
 * values. Parsing that fails, and the largest value of an empty list, are expected to give an
 * empty optional, so callers can tell a failure from a genuine zero.
 */
#include "game/feedback/general_utilities.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "game/feedback/audio_manager.h"
#include "game/feedback/effects.h"

namespace shiftrace {
namespace {

using namespace std::chrono;

// The scaled number keeps at most one decimal and drops a trailing zero: 1049 becomes 1.049 and so
// "1K", 1500 becomes "1.5K". The suffix is chosen before the rounding, which is how 999999 ends as
// "1000K" and not "1M".
TEST(GeneralUtilitiesTest, FormattedAmountDividesOnlyFromAThousandAndRoundsAfterwards) {
    struct Case {
        float amount;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{0, "0"},
                                           {500, "500"},
                                           {999, "999"},
                                           {1000, "1K"},
                                           {1500, "1.5K"},
                                           {1049, "1K"},
                                           {999999, "1000K"},  // 999.999 rounds up only after the division
                                           {2000000, "2M"},
                                           {2500000000.f, "2.5B"},
                                           {3e12f, "3T"},
                                           {4e15f, "4000T"}})  // no suffix past "T"
        EXPECT_EQ(GeneralUtilities::GetFormattedAmount(c.amount), c.text) << c.amount;
}

// Matching is exact, so a different case or a trailing blank gives no value.
TEST(GeneralUtilitiesTest, StringToEnumIsCaseSensitiveAndEnumToStringNamesTheMember) {
    EXPECT_EQ(GeneralUtilities::StringToEnum<ProfileGroup>("Bgm"), ProfileGroup::Bgm);
    EXPECT_EQ(GeneralUtilities::StringToEnum<ProfileGroup>("bgm"), std::nullopt);
    EXPECT_EQ(GeneralUtilities::StringToEnum<ProfileGroup>("BGM"), std::nullopt);
    EXPECT_EQ(GeneralUtilities::StringToEnum<ProfileGroup>("Bgm "), std::nullopt);
    EXPECT_EQ(GeneralUtilities::StringToEnum<BgMusicType>("Meta"), BgMusicType::Meta);
    EXPECT_EQ(GeneralUtilities::StringToEnum<Axis>("z"), Axis::z);
    EXPECT_EQ(GeneralUtilities::StringToEnum<Axis>("Z"), std::nullopt);
    EXPECT_EQ(GeneralUtilities::EnumToString(BgMusicType::Gameplay), "Gameplay");
    // A value that belongs to no member comes out as its number.
    EXPECT_EQ(GeneralUtilities::EnumToString(static_cast<Axis>(-1)), "-1");
}

TEST(GeneralUtilitiesTest, FormatTimeTakesTheClockPartsAndDropsWholeDays) {
    // The span is 26:03:04 in all; taking out the whole day leaves 2 hours.
    const seconds span = days(1) + hours(2) + minutes(3) + seconds(4);
    EXPECT_EQ(GeneralUtilities::FormatTime(span, ':'), "02:03:04");
    EXPECT_EQ(GeneralUtilities::FormatTime(hours(23) + minutes(59) + seconds(59), '-'), "23-59-59");
    // Each part carries the minus sign of a negative span, so the text has three signs and not one
    // in front.
    EXPECT_EQ(GeneralUtilities::FormatTime(-(hours(1) + minutes(2) + seconds(3)), ':'), "-01:-02:-03");
    // The date alone is midnight, so the clock parts are exactly the 9 hours and 5 minutes added
    // to it.
    const sys_seconds when = sys_days(year(2024) / 3 / 9) + hours(9) + minutes(5);
    EXPECT_EQ(GeneralUtilities::FormatTime(when, ':'), "09:05:00");

    EXPECT_EQ(GeneralUtilities::TimeFormatStringToTimeSpan("02:03:04", ':'),
              hours(2) + minutes(3) + seconds(4));
    // Hours past 23 are accepted when parsing, so a round trip can lose a day: these 30 hours
    // would be formatted as 06:00:00.
    EXPECT_EQ(GeneralUtilities::TimeFormatStringToTimeSpan("30:00:00", ':'), hours(30));
    // A missing part, or one that is no number, gives no value at all, not a partly filled span.
    EXPECT_EQ(GeneralUtilities::TimeFormatStringToTimeSpan("02:03", ':'), std::nullopt);
    EXPECT_EQ(GeneralUtilities::TimeFormatStringToTimeSpan("02:x:04", ':'), std::nullopt);
}

// Surrounding blanks and one leading sign are allowed. The limits are -2^31 and 2^31 - 1, so
// 2147483648 fails although it is all digits.
TEST(GeneralUtilitiesTest, IsIntegerAcceptsExactlyTheThirtyTwoBitRange) {
    struct Case {
        const char* text;
        bool integer;
    };
    for (const Case& c : std::vector<Case>{{"0", true},
                                           {"-17", true},
                                           {"+17", true},
                                           {" 42 ", true},
                                           {"2147483647", true},
                                           {"-2147483648", true},
                                           {"2147483648", false},
                                           {"1.5", false},
                                           {"12a", false},
                                           {"", false},
                                           {"-", false},
                                           {"+-1", false}})
        EXPECT_EQ(GeneralUtilities::IsInteger(c.text), c.integer) << '"' << c.text << '"';
}

TEST(GeneralUtilitiesTest, ArrayListStringAndVectorHelpers) {
    const std::vector<int> values{4, -2, 9, 9, 0};
    EXPECT_EQ(GeneralUtilities::MaxValue(values), 9);
    EXPECT_EQ(GeneralUtilities::MinValue(values), -2);
    // An empty list has no largest element, so there is nothing to return.
    EXPECT_EQ(GeneralUtilities::MaxValue(std::vector<int>{}), std::nullopt);
    EXPECT_EQ(GeneralUtilities::ListToString(values), "4, -2, 9, 9, 0");
    EXPECT_EQ(GeneralUtilities::ListToString(std::vector<std::string>{"a", "b"}), "a, b");
    EXPECT_EQ(GeneralUtilities::ReverseString("shift"), "tfihs");
    // In UTF-8 the middle character takes two bytes; reversing byte by byte would swap them and
    // leave invalid text.
    EXPECT_EQ(GeneralUtilities::ReverseString("añb"), "bña") << "a two-byte character stays whole";

    // 0.1f is written as "0.1", not as the longer decimal of its binary value, and reads back as
    // the same float, which the exact comparison on the next line needs.
    EXPECT_EQ(GeneralUtilities::Vector3ToString({1.5f, -2, 0.1f}, ','), "1.5,-2,0.1");
    EXPECT_EQ(GeneralUtilities::StringToVector3("1.5,-2,0.1", ','), (engine::Vec3{1.5f, -2, 0.1f}));
    EXPECT_EQ(GeneralUtilities::StringToVector3("1;2;3;4", ';'), (engine::Vec3{1, 2, 3}))
        << "extra parts are ignored";
    EXPECT_EQ(GeneralUtilities::StringToVector3("1,2", ','), std::nullopt);
    EXPECT_EQ(GeneralUtilities::StringToVector3("1,two,3", ','), std::nullopt);
}

}  // namespace
}  // namespace shiftrace
