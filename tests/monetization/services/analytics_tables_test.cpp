/*
 * Checks the conversions that run before analytics data leaves the program: event JSON into
 * Firebase parameters, a list of strings into nested JSON text, ad formats and platform names into
 * each service's own values, and doubles to and from text. Most tests are tables of input and
 * expected result walked in a loop, with SCOPED_TRACE marking the row that failed. The Firebase
 * and AppMetrica builders keep their result inside the network object, so a test calls the
 * conversion first and then reads the accessor. Those two tests share an engine fixture that also
 * gathers the log; the others call static or free functions and need no set-up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "monetization/services/adjust_analytics_service.h"
#include "monetization/services/analytics_number_format.h"
#include "monetization/services/appmetrica_analytics_service.h"
#include "monetization/services/firebase_analytics_service.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/layer_log_recorder.h"
#include "tests/support/trace_recorder.h"

namespace {

using namespace Monetization::Runtime::Analytics;
using Monetization::Runtime::Ads::AdFormat;
using platform::AppMetricaAdType;
using platform::firebase::Parameter;
using shiftrace::testing::EngineTest;

// The base set-up runs before the log is directed into lines. Tests compare lines as a whole, so
// one unexpected log line is enough to fail them.
class AnalyticsTablesTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        shiftrace::testing::RecordLayerLog(lines);
    }
    std::vector<std::string> lines;
};

// Puts the type held by the variant in front of the value, so 5 held as an integer ("a=long:5")
// and 2.0 held as a double ("whole=double:2") stay distinguishable in the comparison.
std::string Show(const Parameter& p) {
    return p.name + "=" +
           std::visit(
               [](const auto& v) -> std::string {
                   using V = std::decay_t<decltype(v)>;
                   // The choice has to be made at compile time: appending v to a string is valid
                   // only for the text alternative, and the discarded branches are not
                   // instantiated for the number types.
                   if constexpr (std::is_same_v<V, std::int64_t>) return "long:" + std::to_string(v);
                   else if constexpr (std::is_same_v<V, double>) return "double:" + FormatNumber(v);
                   else return "string:" + v;
               },
               p.value);
}

// Builds the complete expected line, level and tag included, because the test compares whole lines
// and not fragments.
std::string Warning(const std::string& key) {
    return "warning [Firebase] Parameter '" + key +
           "' is a dictionary, and will be ignored. See error code '21' at "
           "https://firebase.google.com/docs/analytics/errors";
}

TEST_F(AnalyticsTablesTest, FirebaseParametersAreTypedInKeyOrderAndDictionariesAreSkippedWithTheWarning) {
    struct Case {
        const char* json;
        std::vector<std::string> params;
        std::vector<std::string> skipped;
    };
    // The first row begins with "z" and expects it first, so parameters follow the order written
    // in the JSON, not the alphabet. Booleans become the texts True and False, and a null value is
    // skipped with the same warning as an object.
    const std::vector<Case> cases{
        {R"({"z":"x","a":5,"big":5000000000,"neg":-3,"d":0.25,"whole":2.0,"t":true,"f":false})",
         {"z=string:x", "a=long:5", "big=long:5000000000", "neg=long:-3", "d=double:0.25", "whole=double:2",
          "t=string:True", "f=string:False"},
         {}},
        {R"({"n":null,"o":{"a":1},"k":"v","e":{}})", {"k=string:v"}, {"n", "o", "e"}},
        // What SendLevelActions makes: nothing left for Firebase.
        {R"({"Level":{"7":{"Completed":1}}})", {}, {"Level"}},
        {R"({})", {}, {}},
        // Beyond a signed 64-bit integer and lists: their text.
        {R"({"u":18446744073709551615,"list":[1,"a"]})", {"u=string:18446744073709551615", "list=string:[1,\"a\"]"},
         {}},
    };
    // One object serves all rows, which also shows that a conversion drops the parameters of the
    // one before: the Level row expects none right after a row that produced k.
    FirebaseAnalyticsNetwork firebase;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        lines.clear();
        const bool produced = firebase.ConvertToFirebaseParameters(EventParameters::parse(c.json));
        std::vector<std::string> got;
        for (const Parameter& p : firebase.Parameters()) got.push_back(Show(p));
        EXPECT_EQ(got, c.params);
        // The return value says whether at least one parameter came out, so it is false for an
        // empty event and for one whose values were all skipped.
        EXPECT_EQ(produced, !c.params.empty());
        std::vector<std::string> warnings;
        for (const auto& key : c.skipped) warnings.push_back(Warning(key));
        EXPECT_EQ(lines, warnings);
    }
}

TEST_F(AnalyticsTablesTest, JsonPathBuilderNestsEveryElementButTheLastAsAKey) {
    struct Case {
        std::vector<std::string> data;
        std::optional<std::string> json;
    };
    // The last element is the value and stays a string, as "5" does in the first row. A single
    // element gives a bare JSON string with no object around it, and an empty list makes the call
    // return false.
    const std::vector<Case> cases{
        {{"Level", "Start", "5"}, R"({"Level":{"Start":"5"}})"},
        {{"a", "b"}, R"({"a":"b"})"},
        {{"level"}, R"("level")"},
        {{"a", "b", "c", "d"}, R"({"a":{"b":{"c":"d"}}})"},
        // Inserted as they are, without escaping.
        {{"q\"x", "y"}, R"({"q"x":"y"})"},
        {{}, std::nullopt},
    };
    AppMetricaAnalyticsNetwork appMetrica;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.size());
        const bool ok = appMetrica.GetJsonFromParams(c.data);
        EXPECT_EQ(ok, c.json.has_value());
        if (c.json) {
            EXPECT_EQ(appMetrica.JsonText(), *c.json);
        }
    }
    // The builder is reused: a shorter text after a longer one carries nothing over.
    ASSERT_TRUE(appMetrica.GetJsonFromParams(std::vector<std::string>{"a", "b", "c", "d"}));
    ASSERT_TRUE(appMetrica.GetJsonFromParams(std::vector<std::string>{"x"}));
    EXPECT_EQ(appMetrica.JsonText(), "\"x\"");
}

TEST(AnalyticsMappingTest, AdFormatsMapToAppMetricaAdTypes) {
    // Plain integers pin the numeric values of the formats. 3 and 5 both give Banner, while 99 and
    // -1 end at Other just as 2 and 6 do.
    const std::vector<std::pair<int, AppMetricaAdType>> cases{
        {0, AppMetricaAdType::Interstitial}, {1, AppMetricaAdType::Rewarded}, {2, AppMetricaAdType::Other},
        {3, AppMetricaAdType::Banner},       {4, AppMetricaAdType::Mrec},     {5, AppMetricaAdType::Banner},
        {6, AppMetricaAdType::Other},        {99, AppMetricaAdType::Other},   {-1, AppMetricaAdType::Other},
    };
    for (const auto& [format, type] : cases) {
        SCOPED_TRACE(format);
        EXPECT_EQ(AppMetricaAnalyticsNetwork::AdTypeFor(static_cast<AdFormat>(format)), type);
    }
}

TEST(AnalyticsMappingTest, AdjustSourceFollowsThePlatformTextExactly) {
    // The comparison is case-sensitive: "Admob" has a source, "admob" has none.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"AppLovin", "applovin_max_sdk"}, {"Admob", "admob_sdk"}, {"admob", std::nullopt},
        {"APPLOVIN", std::nullopt},       {"", std::nullopt},     {"Unity", std::nullopt},
    };
    for (const auto& [platform, source] : cases) {
        SCOPED_TRACE(platform);
        EXPECT_EQ(AdjustAnalyticsNetwork::SourceFor(platform), source);
    }
}

TEST(AnalyticsNumberTest, NumbersAreWrittenShortestWithDotAndExponentOutsideTheFixedRange) {
    // The rows sit on both sides of the switch to exponents: 0.0001 is still fixed and 0.00001 is
    // not, 123456789012345 is fixed and 1e15 is not. Exponents have at least two digits, as in
    // 1E-05.
    const std::vector<std::pair<double, std::string>> cases{
        {0.0, "0"},
        {100.0, "100"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {static_cast<double>(0.15f), "0.15000000596046448"},
        {-2.5, "-2.5"},
        {0.0001, "0.0001"},
        {0.00001, "1E-05"},
        {1.25e-7, "1.25E-07"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E+15"},
        {1.5e15, "1.5E+15"},
        {1e100, "1E+100"},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(FormatNumber(value), text);
        // What is stored reads back as the same double.
        EXPECT_EQ(ParseNumber(FormatNumber(value)), value);
    }
}

TEST(AnalyticsNumberTest, ParsingAcceptsSpacesSignPointAndExponentOnly) {
    // White space is accepted around a number but not inside it, and a comma is no decimal point.
    // 1e400 exceeds the range of a double and gives no value instead of infinity.
    const std::vector<std::pair<std::string, std::optional<double>>> cases{
        {"0", 0.0},           {" 0.25 ", 0.25},        {"+1.5e2", 150.0},       {"-3", -3.0},
        {".5", 0.5},          {"\t2\n", 2.0},          {"1,5", std::nullopt},   {"1 000", std::nullopt},
        {"abc", std::nullopt}, {"", std::nullopt},     {"  ", std::nullopt},    {"NaN", std::nullopt},
        {"inf", std::nullopt}, {"0x10", std::nullopt}, {"--1", std::nullopt},   {"+-1", std::nullopt},
        {"1e400", std::nullopt}, {"0.1.2", std::nullopt},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseNumber(text), value);
    }
}

}  // namespace

namespace {

TEST(AnalyticsMappingTest, RevenueRecordTextNamesEveryField) {
    // The division is done in float and only then widened, so the expected text is
    // 0.009999999776482582 and not 0.01.
    const Monetization::Runtime::Ads::AdRevenueInfo info(AdFormat::MRec, "Admob", "Admob_Native", "ca-app/3", "USD",
                                                         static_cast<double>(10000.0f / 1000000.0f), "none");
    EXPECT_EQ(info.ToString(),
              "AdFormat : MRec Platform : Admob AdSource : Admob_Native AdUnitName : ca-app/3 Currency : USD "
              "Revenue : 0.009999999776482582 AdPlacement : none");
}

}  // namespace
