/*
 * Checks how a device profile is read from JSON text, how a part of it is changed by dotted path,
 * and how its fill rules turn into yes-or-no answers. The parse tests compare the result with
 * literal values or with a DeviceProfile built in code. The Set tests walk tables of cases, each
 * on a new profile from Start(), and compare with a second copy that was changed by hand or left
 * alone. The decider tests keep one FillDecider through many calls, because an answer can depend
 * on the calls before it.
 */
#include "platform/device_profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace platform {
namespace {

// A failed parse is recorded with the parser's message, but the calling test goes on with a
// default profile. The recorded failure matters: without it a test that expects defaults would
// pass on text that was never accepted.
DeviceProfile MustParse(std::string_view text) {
    std::string error;
    auto profile = DeviceProfile::Parse(text, &error);
    EXPECT_TRUE(profile.has_value()) << error;
    return profile.value_or(DeviceProfile{});
}

// Spells out each default as a literal. The comparison with DeviceProfile{} at the end could not
// notice a changed default by itself, since both sides would change together.
TEST(DeviceProfileDefaults, EmptyProfileHasTheDocumentedDefaults) {
    const DeviceProfile p = MustParse("{}");
    EXPECT_TRUE(p.network);
    EXPECT_EQ(p.memoryMB, 4096);
    EXPECT_EQ(p.language, "English");
    EXPECT_EQ(p.firebase.dependencies, FirebaseDependencies::Available);
    EXPECT_EQ(p.firebase.fetch, FetchStatus::Success);
    EXPECT_EQ(p.firebase.latency, 0.3);
    EXPECT_EQ(p.firebase.remote, nlohmann::json::object());
    EXPECT_EQ(p.ump.latency, 0.3);
    // The error fields are optionals, so this asks whether a text is present. An empty text would
    // still count as an error.
    EXPECT_FALSE(p.ump.updateError);
    EXPECT_TRUE(p.ump.canRequestAds);
    EXPECT_FALSE(p.ump.formLoadError);
    EXPECT_FALSE(p.ump.formShowError);
    EXPECT_EQ(p.ump.answerAfter, 2.0);
    EXPECT_FALSE(p.ump.privacyOptionsRequired);
    EXPECT_EQ(p.ump.purposeConsents, "1111111111");
    EXPECT_EQ(p.ump.gdprApplies, 0);
    EXPECT_TRUE(p.applovin.initialize);
    EXPECT_TRUE(p.applovin.successful);
    EXPECT_EQ(p.applovin.latency, 0.5);
    EXPECT_EQ(p.applovin.country, "US");
    EXPECT_EQ(p.applovin.loadLatency, 0.5);
    EXPECT_EQ(p.applovin.adSeconds, 5.0);
    EXPECT_TRUE(p.applovin.rewardEarned);
    EXPECT_EQ(p.applovin.revenue, 0.01);
    EXPECT_EQ(p.admob.latency, 0.5);
    EXPECT_EQ(p.admob.loadLatency, 0.5);
    EXPECT_EQ(p.admob.adSeconds, 5.0);
    EXPECT_TRUE(p.admob.rewardEarned);
    EXPECT_EQ(p.admob.revenueMicros, 10000);
    EXPECT_EQ(p.review.request, ReviewResult::Ok);
    EXPECT_EQ(p.review.launch, ReviewResult::Ok);
    // Every fault off: the SDKs behave as on a sound phone.
    EXPECT_EQ(p.firebase.offlineFetch, platform::OfflineFetch::Failure);
    EXPECT_EQ(p.firebase.throttledFor, 0);
    EXPECT_EQ(p.firebase.corrupt, platform::RemoteCorruption::None);
    EXPECT_EQ(p.ump.updateHang, 0);
    EXPECT_EQ(p.ump.policyVersion, 4);
    EXPECT_EQ(p.applovin.faults, platform::AdFaults{});
    EXPECT_EQ(p.admob.faults, platform::AdFaults{});
    // Stands apart from the shared AdFaults value because the admob section has no such field; the
    // Set tests expect admob.refreshAfterStop to be an unknown key.
    EXPECT_FALSE(p.applovin.refreshAfterStop);
    // Covers every format by index, so a format added to kAdFormatCount is checked here without a
    // new line.
    for (std::size_t i = 0; i < kAdFormatCount; ++i) {
        EXPECT_EQ(p.applovin.fill[i].kind, FillRule::Kind::Always);
        EXPECT_EQ(p.admob.fill[i].kind, FillRule::Kind::Always);
    }
    // Catches a field that the list above does not name but that parsing an empty object leaves
    // different from a freshly built profile.
    EXPECT_EQ(p, DeviceProfile{});
}

// A field written with its default must mean the same as a field left out. That includes null for
// an error text and an empty fill object, which must leave each format on its default rule.
TEST(DeviceProfileDefaults, WrittenOutDefaultsParseToTheSameProfile) {
    const DeviceProfile p = MustParse(R"({
      "network": true, "memoryMB": 4096, "language": "English",
      "firebase": { "dependencies": "Available", "fetch": "Success", "latency": 0.3, "remote": {} },
      "ump": { "latency": 0.3, "updateError": null, "canRequestAds": true, "formLoadError": null,
               "formShowError": null, "answerAfter": 2.0, "privacyOptionsRequired": false,
               "purposeConsents": "1111111111", "gdprApplies": 0 },
      "applovin": { "initialize": true, "successful": true, "latency": 0.5, "country": "US",
                    "loadLatency": 0.5, "fill": {}, "adSeconds": 5.0, "rewardEarned": true, "revenue": 0.01 },
      "admob": { "latency": 0.5, "loadLatency": 0.5, "fill": {}, "adSeconds": 5.0,
                 "rewardEarned": true, "revenueMicros": 10000 },
      "review": { "request": "ok", "launch": "ok" }
    })");
    EXPECT_EQ(p, DeviceProfile{});
}

// Each value in this text differs from its default, so a field that the parser skips shows up as a
// mismatch instead of passing by luck. When adding a field here, pick a value other than the
// default for the same reason.
TEST(DeviceProfileParse, FullProfile) {
    const DeviceProfile p = MustParse(R"({
      "network": false, "memoryMB": 1024, "language": "Turkish",
      "firebase": { "dependencies": "UnavailableUpdaterequired", "fetch": "Pending", "latency": 1.5,
                    "remote": { "interstitial_cooldown": 45, "ab_group": "b", "flags": [1, 2] } },
      "ump": { "latency": 0, "updateError": "network down", "canRequestAds": false, "formLoadError": "timeout",
               "formShowError": "activity gone", "answerAfter": 7.5, "privacyOptionsRequired": true,
               "purposeConsents": "1010", "gdprApplies": 1 },
      "applovin": { "initialize": false, "successful": false, "latency": 2, "country": "TR",
                    "loadLatency": 0.25, "fill": { "Interstitial": 0.25, "Rewarded": [false, true], "MRec": 0 },
                    "adSeconds": 15, "rewardEarned": false, "revenue": 0.5 },
      "admob": { "latency": 0.1, "loadLatency": 3, "fill": { "AppOpen": [false], "Banner": 1 }, "adSeconds": 30,
                 "rewardEarned": false, "revenueMicros": 2500000 },
      "review": { "request": "PlayStoreNotFound", "launch": "ErrorLaunchingFlow" }
    })");
    EXPECT_FALSE(p.network);
    EXPECT_EQ(p.memoryMB, 1024);
    EXPECT_EQ(p.language, "Turkish");
    EXPECT_EQ(p.firebase.dependencies, FirebaseDependencies::UnavailableUpdaterequired);
    EXPECT_EQ(p.firebase.fetch, FetchStatus::Pending);
    EXPECT_EQ(p.firebase.latency, 1.5);
    // The remote table is kept as JSON with its value types, nested array included. Turning it
    // into text is left to the Firebase side.
    EXPECT_EQ(p.firebase.remote,
              nlohmann::json::parse(R"({"interstitial_cooldown":45,"ab_group":"b","flags":[1,2]})"));
    // Written as 0 in the text: times accept whole numbers as well as fractions, and zero is a
    // legal latency.
    EXPECT_EQ(p.ump.latency, 0);
    EXPECT_EQ(p.ump.updateError, "network down");
    EXPECT_FALSE(p.ump.canRequestAds);
    EXPECT_EQ(p.ump.formLoadError, "timeout");
    EXPECT_EQ(p.ump.formShowError, "activity gone");
    EXPECT_EQ(p.ump.answerAfter, 7.5);
    EXPECT_TRUE(p.ump.privacyOptionsRequired);
    EXPECT_EQ(p.ump.purposeConsents, "1010");
    EXPECT_EQ(p.ump.gdprApplies, 1);
    EXPECT_FALSE(p.applovin.initialize);
    EXPECT_FALSE(p.applovin.successful);
    EXPECT_EQ(p.applovin.latency, 2);
    EXPECT_EQ(p.applovin.country, "TR");
    EXPECT_EQ(p.applovin.loadLatency, 0.25);
    // The JSON type picks the kind of rule: a number becomes a probability and an array of
    // booleans becomes a list. Interstitial and Rewarded in this section show one of each.
    EXPECT_EQ(p.applovin.Fill(AdFormat::Interstitial), FillRule::WithProbability(0.25));
    EXPECT_EQ(p.applovin.Fill(AdFormat::Rewarded), FillRule::Sequence({false, true}));
    // Zero is a rule of its own that refuses each load. It must not be taken for a missing entry,
    // which would mean the opposite, always filling.
    EXPECT_EQ(p.applovin.Fill(AdFormat::MRec), FillRule::WithProbability(0));
    // Banner and AppOpen are not named in the applovin table, so they keep the default rule even
    // though the table itself is present. The two sections are also separate: admob gives Banner a
    // probability of 1 in the same text.
    EXPECT_EQ(p.applovin.Fill(AdFormat::Banner), FillRule::Always());
    EXPECT_EQ(p.applovin.Fill(AdFormat::AppOpen), FillRule::Always());
    EXPECT_EQ(p.applovin.adSeconds, 15);
    EXPECT_FALSE(p.applovin.rewardEarned);
    EXPECT_EQ(p.applovin.revenue, 0.5);
    // Exact equality works for 0.1 because the text and the literal are both rounded to the same
    // nearest double; no arithmetic happens in between.
    EXPECT_EQ(p.admob.latency, 0.1);
    EXPECT_EQ(p.admob.loadLatency, 3);
    EXPECT_EQ(p.admob.Fill(AdFormat::AppOpen), FillRule::Sequence({false}));
    EXPECT_EQ(p.admob.Fill(AdFormat::Banner), FillRule::WithProbability(1));
    EXPECT_EQ(p.admob.Fill(AdFormat::Interstitial), FillRule::Always());
    EXPECT_EQ(p.admob.adSeconds, 30);
    EXPECT_FALSE(p.admob.rewardEarned);
    EXPECT_EQ(p.admob.revenueMicros, 2500000);
    EXPECT_EQ(p.review.request, ReviewResult::PlayStoreNotFound);
    EXPECT_EQ(p.review.launch, ReviewResult::ErrorLaunchingFlow);
}

// Naming one field of a section must not reset its neighbours. The text also gives gdprApplies as
// 1.0, so a number with a whole value has to pass where an integer is wanted, while the bad inputs
// below show 1.5 being refused for memoryMB.
TEST(DeviceProfileParse, PartialSectionKeepsTheOtherDefaults) {
    const DeviceProfile p = MustParse(R"({"applovin": {"country": "DE"}, "ump": {"gdprApplies": 1.0}})");
    DeviceProfile expected;
    expected.applovin.country = "DE";
    expected.ump.gdprApplies = 1;
    EXPECT_EQ(p, expected);
}

// One rejected text and the start of its message. Only the start is compared, so a row can stop
// before a long list of allowed names or before the JSON library's own wording. Both members are
// plain pointers, so what they point to has to live until the tests have run.
struct BadInput {
    const char* json;
    const char* errorPrefix;
};

// 20,000 nested arrays, about 40 KB: enough to run any recursive walk of the value out of stack.
const std::string kDeepValue = std::string(20000, '[') + std::string(20000, ']');
// Has to stay below kDeepValue, because objects in one source file are built from top to bottom
// and this one copies the other's text. A row of the table below keeps a pointer into this string,
// which is why it lives at namespace scope.
const std::string kDeepRemote = R"({"firebase": {"remote": {"x": )" + kDeepValue + "}}}";

// Holds no state; it exists to carry the BadInput parameter to the test body.
class DeviceProfileBadInput : public ::testing::TestWithParam<BadInput> {};

// Runs once per row of the table below. Messages begin with the dotted path of the field at fault,
// down to the list index where there is one, as in applovin.fill.Rewarded[1], or with a general
// heading when the text as a whole cannot be used.
TEST_P(DeviceProfileBadInput, ReportsTheFieldAndWhatIsWrong) {
    std::string error;
    const auto profile = DeviceProfile::Parse(GetParam().json, &error);
    EXPECT_FALSE(profile.has_value());
    // Searching backwards from position 0 can only match at the very start, so this is a
    // starts-with test. Any other outcome gives npos, which is not 0.
    EXPECT_EQ(error.rfind(GetParam().errorPrefix, 0), 0u) << "error was: " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

// The column in the last row follows from the nesting limit. The text before the arrays is 30
// characters long and already opens three objects, so 253 arrays still fit within 256 levels. The
// 254th bracket is one too many, and it stands at column 30 + 254 = 284. Changing the wrapping
// text in kDeepRemote moves this number. Other rows pin down that names are case-sensitive, so
// success and OK are refused, and that true does not stand in for 1, nor 1 for true.
INSTANTIATE_TEST_SUITE_P(
    DeviceProfileBadInputs, DeviceProfileBadInput,
    ::testing::Values(
        BadInput{"", "invalid JSON: "}, BadInput{R"({"network": true,})", "invalid JSON: "},
        BadInput{"[1, 2]", "device profile: expected an object"},
        BadInput{R"({"netwrok": false})", "netwrok: unknown key (expected one of network, memoryMB"},
        // Line breaks in a quoted key or value do not break the one-line report.
        BadInput{R"({"firebase": {"lat\ncy": 1}})", "firebase.lat cy: unknown key"},
        BadInput{R"({"firebase": {"fetch": "Suc\r\ncess"}})", "firebase.fetch: unknown value 'Suc  cess'"},
        BadInput{R"({"network": "yes"})", "network: expected true or false"},
        BadInput{R"({"network": null})", "network: expected true or false"},
        BadInput{R"({"memoryMB": 0})", "memoryMB: expected an integer >= 1, got 0"},
        BadInput{R"({"memoryMB": 1.5})", "memoryMB: expected an integer"},
        BadInput{R"({"memoryMB": "4GB"})", "memoryMB: expected an integer"},
        BadInput{R"({"language": 7})", "language: expected a string"},
        BadInput{R"({"firebase": true})", "firebase: expected an object"},
        BadInput{R"({"firebase": {"dependencies": "Foo"}})",
                 "firebase.dependencies: unknown value 'Foo' (expected Available, UnavailableDisabled, "
                 "UnavailableInvalid, UnavailableMissing, UnavailablePermission, UnavailableUpdaterequired, "
                 "UnavailableUpdating, UnavailableOther)"},
        BadInput{R"({"firebase": {"dependencies": 1}})", "firebase.dependencies: expected one of Available"},
        BadInput{R"({"firebase": {"fetch": "success"}})", "firebase.fetch: unknown value 'success'"},
        BadInput{R"({"firebase": {"latency": -0.1}})", "firebase.latency: expected a number >= 0, got -0.1"},
        BadInput{R"({"firebase": {"remote": [1]}})", "firebase.remote: expected an object"},
        BadInput{R"({"firebase": {"remoteConfig": {}}})", "firebase.remoteConfig: unknown key"},
        BadInput{R"({"ump": {"gdprApplies": 2}})", "ump.gdprApplies: expected 0 or 1"},
        BadInput{R"({"ump": {"gdprApplies": true}})", "ump.gdprApplies: expected 0 or 1"},
        BadInput{R"({"ump": {"purposeConsents": "1101x"}})",
                 "ump.purposeConsents: expected a string of 0/1 digits"},
        BadInput{R"({"ump": {"purposeConsents": 1111}})",
                 "ump.purposeConsents: expected a string of 0/1 digits"},
        BadInput{R"({"ump": {"formLoadError": false}})", "ump.formLoadError: expected a string or null"},
        BadInput{R"({"ump": {"answerafter": 3}})", "ump.answerafter: unknown key"},
        BadInput{R"({"ump": {"answerAfter": -1}})", "ump.answerAfter: expected a number >= 0"},
        BadInput{R"({"applovin": {"latency": "fast"}})", "applovin.latency: expected a number"},
        BadInput{R"({"applovin": {"country": null}})", "applovin.country: expected a string"},
        BadInput{R"({"applovin": {"revenue": -0.01}})", "applovin.revenue: expected a number >= 0"},
        BadInput{R"({"applovin": {"fill": []}})", "applovin.fill: expected an object"},
        BadInput{R"({"applovin": {"fill": {"Interstitial": 1.5}}})",
                 "applovin.fill.Interstitial: expected a probability 0..1, got 1.5"},
        BadInput{R"({"applovin": {"fill": {"Interstitial": -0.5}}})",
                 "applovin.fill.Interstitial: expected a probability"},
        BadInput{
            R"({"applovin": {"fill": {"Native": 1}}})",
            "applovin.fill.Native: unknown ad format 'Native' (expected Interstitial, Rewarded, AppOpen, "
            "Banner, MRec)"},
        BadInput{R"({"applovin": {"fill": {"interstitial": 1}}})",
                 "applovin.fill.interstitial: unknown ad format"},
        BadInput{R"({"applovin": {"fill": {"Rewarded": []}}})",
                 "applovin.fill.Rewarded: expected at least one boolean"},
        BadInput{R"({"applovin": {"fill": {"Rewarded": [true, 1]}}})",
                 "applovin.fill.Rewarded[1]: expected a boolean"},
        BadInput{R"({"admob": {"fill": {"Banner": "always"}}})",
                 "admob.fill.Banner: expected a probability 0..1 or an array of booleans"},
        BadInput{R"({"admob": {"revenueMicros": -5}})", "admob.revenueMicros: expected an integer >= 0"},
        BadInput{R"({"admob": {"revenueMicros": 0.5}})", "admob.revenueMicros: expected an integer >= 0"},
        BadInput{R"({"admob": {"adSeconds": null}})", "admob.adSeconds: expected a number"},
        BadInput{R"({"admob": {"country": "US"}})", "admob.country: unknown key"},
        BadInput{R"({"review": {"request": "OK"}})",
                 "review.request: unknown value 'OK' (expected ok, ErrorRequestingFlow, ErrorLaunchingFlow, "
                 "PlayStoreNotFound)"},
        BadInput{R"({"review": {"launch": "ok", "result": "ok"}})", "review.result: unknown key"},
        BadInput{kDeepRemote.c_str(),
                 "invalid JSON: parse error at line 1, column 284: nesting deeper than 256 levels"}));

// Takes both outcomes with a null pointer. The rejected text is the important one, since that is
// the path with a message to hand over.
TEST(DeviceProfileParse, NullErrorPointerIsAllowed) {
    EXPECT_FALSE(DeviceProfile::Parse("{\"network\": 1}", nullptr).has_value());
    EXPECT_TRUE(DeviceProfile::Parse("{}", nullptr).has_value());
}

struct SetCase {
    const char* path;
    // Given as JSON or, for texts and enum names, as a bare word: timeout with and without quotes
    // must lead to the same profile.
    const char* value;
    std::function<void(DeviceProfile&)> expect;  // applies the expected change to a copy of the start
};

// Starts from a profile with something already in the tables, so replacing and merging differ.
DeviceProfile Start() {
    // The null cases need something to remove, so the Rewarded list, the remote key a and the form
    // error are all filled in here. The second remote key, b, shows whether a change to one key
    // leaves the other alone.
    return MustParse(R"({"firebase": {"remote": {"a": 1, "b": 2}},
                         "applovin": {"fill": {"Interstitial": 0.5, "Rewarded": [false]}},
                         "ump": {"formLoadError": "old"}})");
}

// Each case states its result as a change to the starting profile, so the comparison also proves
// that nothing else moved.
TEST(DeviceProfileSet, AppliesValuesAtPaths) {
    // What null does depends on the field: a fill rule goes back to always filling, an error text
    // becomes absent, and a remote key is erased instead of being stored as null. Blanks around a
    // path or value are dropped, as the admob.latency row shows.
    const std::vector<SetCase> cases = {
        {"network", "false", [](DeviceProfile& p) { p.network = false; }},
        {"memoryMB", "512", [](DeviceProfile& p) { p.memoryMB = 512; }},
        {"language", "Turkish", [](DeviceProfile& p) { p.language = "Turkish"; }},
        {"language", "\"Chinese Simplified\"", [](DeviceProfile& p) { p.language = "Chinese Simplified"; }},
        {"applovin.fill.Interstitial", "0",
         [](DeviceProfile& p) { p.applovin.Fill(AdFormat::Interstitial) = FillRule::WithProbability(0); }},
        {"admob.fill.Rewarded", "[true,false]",
         [](DeviceProfile& p) {
             // The path names a single format, so only that rule changes. Compare the
             // applovin.fill row further down, where the path names the whole table.
             p.admob.Fill(AdFormat::Rewarded) = FillRule::Sequence({true, false});
         }},
        {"applovin.fill.Rewarded", "null",
         [](DeviceProfile& p) { p.applovin.Fill(AdFormat::Rewarded) = {}; }},
        {"applovin.fill.Banner", "false",
         [](DeviceProfile& p) { p.applovin.Fill(AdFormat::Banner) = FillRule::Sequence({false}); }},
        // A whole table replaces; the rules not named go back to always filling.
        {"applovin.fill", R"({"MRec": 0.75})",
         [](DeviceProfile& p) {
             // Start() set rules for Interstitial and Rewarded. They have to be cleared first, or
             // the expected profile would describe a merge.
             p.applovin.fill = {};
             p.applovin.Fill(AdFormat::MRec) = FillRule::WithProbability(0.75);
         }},
        {"ump.formLoadError", "\"timeout\"", [](DeviceProfile& p) { p.ump.formLoadError = "timeout"; }},
        {"ump.formLoadError", "timeout", [](DeviceProfile& p) { p.ump.formLoadError = "timeout"; }},
        {"ump.formLoadError", "null", [](DeviceProfile& p) { p.ump.formLoadError.reset(); }},
        {"ump.purposeConsents", "\"0000000000\"",
         [](DeviceProfile& p) { p.ump.purposeConsents = "0000000000"; }},
        {"firebase.dependencies", "UnavailableMissing",
         [](DeviceProfile& p) { p.firebase.dependencies = FirebaseDependencies::UnavailableMissing; }},
        {"review.launch", "ErrorLaunchingFlow",
         [](DeviceProfile& p) { p.review.launch = ReviewResult::ErrorLaunchingFlow; }},
        // Remote keys are free-form: one key merges, the whole object replaces.
        {"firebase.remote.b", R"({"x": true})",
         [](DeviceProfile& p) {
             // The double braces build an object, not an array: nlohmann::json reads a list of
             // pairs that each begin with a string as keys and values.
             p.firebase.remote["b"] = {{"x", true}};
         }},
        {"firebase.remote.c", "on", [](DeviceProfile& p) { p.firebase.remote["c"] = "on"; }},
        {"firebase.remote.a", "null", [](DeviceProfile& p) { p.firebase.remote.erase("a"); }},
        {"firebase.remote", R"({"z": 0})",
         [](DeviceProfile& p) {
             p.firebase.remote = {{"z", 0}};
         }},
        // A section takes some of its fields and keeps the rest.
        {"ump", R"({"latency": 1, "gdprApplies": 1})",
         [](DeviceProfile& p) {
             p.ump.latency = 1;
             p.ump.gdprApplies = 1;
         }},
        {"  admob.latency ", " 2.5 ", [](DeviceProfile& p) { p.admob.latency = 2.5; }},
        // The faults: flat fields of their sections.
        {"applovin.rewardTwice", "true", [](DeviceProfile& p) { p.applovin.faults.rewardTwice = true; }},
        {"admob.rewardAfterClose", "true", [](DeviceProfile& p) { p.admob.faults.rewardAfterClose = true; }},
        {"admob.closeLostInBackground", "true",
         [](DeviceProfile& p) { p.admob.faults.closeLostInBackground = true; }},
        {"applovin", R"({"displayFails": true, "overlappingLoads": true, "eventDelay": 40})",
         [](DeviceProfile& p) {
             // In the struct these sit one level deeper, under faults, but the path and the JSON
             // have no such level.
             p.applovin.faults.displayFails = true;
             p.applovin.faults.overlappingLoads = true;
             p.applovin.faults.eventDelay = 40;
         }},
        {"applovin.refreshAfterStop", "true", [](DeviceProfile& p) { p.applovin.refreshAfterStop = true; }},
        {"firebase.offlineFetch", "Pending",
         [](DeviceProfile& p) { p.firebase.offlineFetch = platform::OfflineFetch::Pending; }},
        {"firebase.throttledFor", "120", [](DeviceProfile& p) { p.firebase.throttledFor = 120; }},
        {"firebase.corrupt", "malformedJson",
         [](DeviceProfile& p) { p.firebase.corrupt = platform::RemoteCorruption::MalformedJson; }},
        {"ump", R"({"updateHang": 90, "policyVersion": 5})",
         [](DeviceProfile& p) {
             p.ump.updateHang = 90;
             p.ump.policyVersion = 5;
         }},
    };
    for (const auto& c : cases) {
        DeviceProfile got = Start();
        // Both profiles are built anew for each case, so no case sees what an earlier one set and
        // the order of the table does not matter.
        DeviceProfile expected = Start();
        c.expect(expected);
        std::string error;
        // The message is streamed after Set has returned, so a failing case prints the reason Set
        // gave along with its path and value.
        EXPECT_TRUE(got.Set(c.path, c.value, &error)) << c.path << " " << c.value << ": " << error;
        EXPECT_TRUE(got == expected) << c.path << " " << c.value;
    }
}

// A refused change must return false, explain itself and leave the profile exactly as it was.
TEST(DeviceProfileSet, RejectsBadPathsAndValuesWithoutChangingAnything) {
    struct SetError {
        const char* path;
        const char* value;
        const char* errorPrefix;
    };
    // A wrong path is reported up to its first unknown part, so applovin.fil.Interstitial is
    // blamed on applovin.fil. A value that opens a bracket and never closes it is an error and is
    // not taken as a bare word. In the deep value row the arrays are not wrapped in objects, so
    // the limit of 256 levels is passed at the 257th bracket, which is column 257; in the parse
    // test the same limit falls at 284.
    const std::vector<SetError> cases = {
        {"applovin.fil.Interstitial", "0", "applovin.fil: unknown key"},
        {"applovn.latency", "1", "applovn: unknown key"},
        {"network.wifi", "true", "network.wifi: unknown key"},
        {"applovin.latency", "fast", "applovin.latency: expected a number"},
        {"network", "1", "network: expected true or false"},
        {"ump.gdprApplies", "2", "ump.gdprApplies: expected 0 or 1"},
        {"admob.fill.Native", "1", "admob.fill.Native: unknown ad format 'Native'"},
        {"admob.fill.Rewarded", "[true,false", "admob.fill.Rewarded: invalid JSON value: "},
        {"firebase.remote.x", kDeepValue.c_str(),
         "firebase.remote.x: invalid JSON value: parse error at line 1, column 257: nesting deeper"},
        {"admob.fill.Rewarded", "[true,\"no\"]", "admob.fill.Rewarded[1]: expected a boolean"},
        {"firebase.fetch", "Done", "firebase.fetch: unknown value 'Done'"},
        {"firebase.remote", "[]", "firebase.remote: expected an object"},
        {"applovin", "3", "applovin: expected an object"},
        {"", "1", "device: missing field path"},
        {"network", "", "network: missing value"},
        {"ump..latency", "1", "ump..latency: malformed path"},
        {"ump.answer\nAfter", "1", "ump.answer After: unknown key"},
        {"firebase.offlineFetch", "Success",
         "firebase.offlineFetch: unknown value 'Success' (expected Failure, Pending)"},
        {"firebase.corrupt", "garbled", "firebase.corrupt: unknown value 'garbled'"},
        {"ump.policyVersion", "0", "ump.policyVersion: expected an integer >= 1"},
        {"ump.updateHang", "-60", "ump.updateHang: expected a number >= 0"},
        {"admob.refreshAfterStop", "true", "admob.refreshAfterStop: unknown key"},
        {"applovin.eventDelay", "slow", "applovin.eventDelay: expected a number"},
        {"ump.purposeConsents", "\"1111111111111111111111111\"",
         "ump.purposeConsents: expected at most 24 digits"},
        // Nothing of a section applies when one of its fields is wrong.
        {"ump", "{\"gdprApplies\": 1, \"latency\": -1}", "ump.latency: expected a number >= 0"},
        {"applovin.fill", "{\"Banner\": 0, \"Native\": 1}", "applovin.fill.Native: unknown ad format"},
    };
    for (const auto& c : cases) {
        const std::string line = std::string(c.path) + " " + c.value;
        DeviceProfile p = Start();
        std::string error;
        EXPECT_FALSE(p.Set(c.path, c.value, &error)) << line;
        EXPECT_EQ(error.rfind(c.errorPrefix, 0), 0u) << line << " -> " << error;
        // This is where a partly applied section would show. With gdprApplies 1 and latency -1 in
        // one object, a Set that stored each field as soon as it was read could leave gdprApplies
        // at 1 after failing on latency. The whole value has to be checked before any of it
        // reaches the profile.
        EXPECT_TRUE(p == Start()) << line;
    }
}

// Lists let a test or a player script the exact outcome of each load, so their order and their end
// have to be predictable.
TEST(DeviceProfileFillDecider, ListIsConsumedOnePerLoadAndTheLastRepeats) {
    DeviceProfile p;
    ASSERT_TRUE(p.Set("admob.fill.Rewarded", "[true,false,false,true]", nullptr));
    ASSERT_TRUE(p.Set("admob.fill.Interstitial", "[false]", nullptr));
    // The seed has no bearing on the answers here, since this test uses lists and no
    // probabilities.
    FillDecider decider(1);
    std::vector<bool> rewarded;
    std::vector<bool> interstitial;
    for (int i = 0; i < 6; ++i) {
        // The two formats are asked in turn, which shows that each list keeps its own place: a
        // load of one does not use up an entry of the other.
        rewarded.push_back(decider.Decide(p.admob.Fill(AdFormat::Rewarded)));
        interstitial.push_back(decider.Decide(p.admob.Fill(AdFormat::Interstitial)));
    }
    // Six loads on four entries: the first four give true, false, false, true, then the last entry
    // answers loads five and six. The one-entry Interstitial list repeats its false from the
    // second load on.
    EXPECT_EQ(rewarded, (std::vector<bool>{true, false, false, true, true, true}));
    EXPECT_EQ(interstitial, std::vector<bool>(6, false));
    // Other fields changing mid-run keep the list's place; setting the list again starts it over.
    ASSERT_TRUE(p.Set("admob.fill.Banner", "0", nullptr));
    ASSERT_TRUE(p.Set("admob.fill.Rewarded", "[false,true]", nullptr));
    // The old list had reached its repeating true, so a false here can only be the first entry of
    // the new list. The next call takes the second entry, true, and the one after repeats it.
    EXPECT_FALSE(decider.Decide(p.admob.Fill(AdFormat::Rewarded)));
    EXPECT_TRUE(decider.Decide(p.admob.Fill(AdFormat::Rewarded)));
    EXPECT_TRUE(decider.Decide(p.admob.Fill(AdFormat::Rewarded)));
}

// Collects n answers of one probability rule from a decider seeded anew, so two calls with the
// same arguments must return equal vectors. With interleaveOthers set, each round first asks a
// rule that always fills and a list.
std::vector<bool> Draws(std::uint64_t seed, double probability, int n, bool interleaveOthers) {
    FillDecider decider(seed);
    FillRule rule = FillRule::WithProbability(probability);
    FillRule always;
    FillRule list = FillRule::Sequence({true, false});
    std::vector<bool> out;
    for (int i = 0; i < n; ++i) {
        if (interleaveOthers) {
            // The answers are thrown away on purpose; what counts is whether asking moves the
            // random stream that the probability rule draws from.
            decider.Decide(always);
            decider.Decide(list);
        }
        out.push_back(decider.Decide(rule));
    }
    return out;
}

// Guards repeatable runs: the same seed must give the same fills, even when formats with other
// kinds of rules load in between.
TEST(DeviceProfileFillDecider, ProbabilityIsSeededAndDeterministic) {
    const auto a = Draws(7, 0.3, 10000, false);
    EXPECT_EQ(a, Draws(7, 0.3, 10000, false));
    EXPECT_NE(a, Draws(8, 0.3, 10000, false));
    // Rules that need no draw leave the random stream alone.
    EXPECT_EQ(a, Draws(7, 0.3, 10000, true));
    const auto fills = std::count(a.begin(), a.end(), true);
    // With probability 0.3 the mean is 3000 fills in 10000 draws and the standard deviation is
    // about 46, the square root of 10000 * 0.3 * 0.7. The margin of 200 is more than four
    // deviations, and the fixed seed keeps the count the same on each run.
    EXPECT_GT(fills, 2800);
    EXPECT_LT(fills, 3200);

    // The ends of the range have to be exact: 0 never fills and 1 never misses, however the draws
    // fall.
    EXPECT_EQ(Draws(3, 0.0, 2000, false), std::vector<bool>(2000, false));
    EXPECT_EQ(Draws(3, 1.0, 2000, false), std::vector<bool>(2000, true));
}

}  // namespace
}  // namespace platform
