/*
 * Exercises the remote configuration from registered defaults through the Firebase check,
 * hand-over, fetch and activation to the typed lookups and the settings object. A test registers
 * defaults, sets the simulated Firebase profile, starts the dependency check and lets the frame
 * loop deliver the answers. Order matters throughout: defaults registered before the hand-over
 * reach Firebase, later ones stay local, and fetch handlers run in the order they were added.
 * Results are judged by value and source, and by two separate logs, the SDK layer's and the
 * console's.
 */
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/json_fields.h"
#include "engine/resources.h"
#include "monetization/core/message.h"
#include "monetization/services/firebase_analytics_service.h"
#include "monetization/services/remote_config_manager.h"
#include "platform/device.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/layer_log_recorder.h"
#include "tests/support/trace_recorder.h"

namespace {

using Monetization::Runtime::Analytics::FirebaseAnalyticsNetwork;
using namespace Monetization::Runtime::RemoteConfig;
using nlohmann::json;

// The layer's lines as "info|warning|error [Tag] message", the console's as "info|warning|error line".
class RemoteConfigTest : public shiftrace::testing::TracedEngineTest {
protected:
    void SetUp() override {
        TracedEngineTest::SetUp();
        shiftrace::testing::RecordLayerLog(layer);
    }
    // A new process for the next case of a table.
    void Relaunch() {
        TracedEngineTest::Relaunch();
        // The vector belongs to the fixture and outlives the relaunch, so the previous row's lines
        // must be removed by hand. The recorder is then attached afresh.
        layer.clear();
        shiftrace::testing::RecordLayerLog(layer);
    }
    std::vector<std::string> Console() const { return trace.ConsoleLines(true); }
    // Returned by reference so that a test edits the live device profile. What the check and fetch
    // should answer is set before StartFirebase.
    platform::FirebaseProfile& Profile() { return platform::Device().profile.firebase; }

    // The start-up's registrations: the default settings JSON, then the two revenue-rule keys.
    void RegisterStartupDefaults(const std::string& adsSettings) {
        RemoteConfigManager::AddOrUpdateValue("AdsSettings", adsSettings);
        RemoteConfigManager::AddOrUpdateValue("Taichi_Enabled", false);
        // The f suffix matters: defaults are stored with their type, and a float default cannot be
        // read back as a double, as one of the lookup rows shows.
        RemoteConfigManager::AddOrUpdateValue("Taichi_MaxValue", 0.15f);
    }
    // The shipped asset as the start-up writes it.
    std::string ShippedDefaultsJson() {
        RemoteConfiguration asset;
        // EXPECT and not ASSERT, because the fatal form returns without a value and so does not
        // compile in a function that returns a string.
        EXPECT_TRUE(rt->resources().LoadInto("Configurations/DefaultRemoteSettings", asset));
        return engine::ToJson(asset).dump();
    }
    // The dependency check with the remote configuration start as its completion, as at SDK start.
    void StartFirebase() {
        // Nothing is initialised by this call itself. Initialize runs as the callback once the
        // check has answered, so a test has to run frames before it expects defaults in Firebase.
        FirebaseAnalyticsNetwork::CheckAndFixDependenciesAsync(&RemoteConfigManager::Initialize);
    }

    std::vector<std::string> layer;
};

// Matching by prefix lets a test ignore a tail that varies, such as the parser's own message after
// "not applied: ". An empty list gives false.
bool Has(const std::vector<std::string>& lines, std::string_view prefix) {
    for (const auto& l : lines)
        if (l.starts_with(prefix)) return true;
    return false;
}

// ---- lookups ----

struct LookupCase {
    const char* name;
    bool firebase;               // dependency check answers Available (and a fetch has completed)
    // A callable and not a value, because the lookup may run only after the row's relaunch,
    // registrations and fetch.
    std::function<json()> read;  // [value, source name]
    json expected;
    std::vector<std::string> lines;  // the layer's lines of the read
};

template <class T>
std::function<json()> Read(const char* key) {
    // The key is captured as a pointer, which stays valid because the table passes string
    // literals.
    return [key] {
        const RemoteValue<T> v = RemoteConfigManager::GetRemoteValue<T>(key);
        // Wrapping value and source in a JSON array gives bool, float, integer and string lookups
        // one comparable type, so they can share a table.
        return json::array({v.Value, ToString(v.Source)});
    };
}

TEST_F(RemoteConfigTest, LookupsFallBackFromFirebaseToLocalDefaultsToEmpty) {
    // The ordinal in each line names the step that answered: 1st is Firebase, 2nd the locally
    // registered default, 3rd the empty value of the type. A step that fails logs an error and
    // passes on to the next. "Big" is fetched as 3000000000, above the Int32 limit of 2147483647,
    // so the 32-bit read falls back to the local 7, while the 64-bit read returns the fetched
    // number.
    const std::vector<LookupCase> cases = {
        {"unavailable bool default",
         false,
         Read<bool>("Taichi_Enabled"),
         json::array({false, "DefaultValue"}),
         {"info [Firebase] 2nd RemoteValue of key 'Taichi_Enabled' is 'False' with source 'DefaultValue'"}},
        {"unavailable float default",
         false,
         Read<float>("Taichi_MaxValue"),
         json::array({0.15f, "DefaultValue"}),
         {"info [Firebase] 2nd RemoteValue of key 'Taichi_MaxValue' is '0.15' with source 'DefaultValue'"}},
        {"unavailable unknown key",
         false,
         Read<std::string>("Never"),
         json::array({"", "StaticValue"}),
         {"info [Firebase] 3rd RemoteValue of key 'Never' is '' with source 'StaticValue'"}},
        {"float default read as double",
         false,
         Read<double>("Taichi_MaxValue"),
         json::array({0.0, "StaticValue"}),
         {"error [Firebase] 2nd RemoteValue of key 'Taichi_MaxValue' failed! Its default is a float.",
          "info [Firebase] 3rd RemoteValue of key 'Taichi_MaxValue' is '0' with source 'StaticValue'"}},
        {"fetched value",
         true,
         Read<bool>("Taichi_Enabled"),
         json::array({true, "RemoteValue"}),
         {"info [Firebase] 1st RemoteValue of key 'Taichi_Enabled' is 'True' with source 'RemoteValue'"}},
        {"handed-over default",
         true,
         Read<float>("Taichi_MaxValue"),
         json::array({0.15f, "DefaultValue"}),
         {"info [Firebase] 1st RemoteValue of key 'Taichi_MaxValue' is '0.15' with source 'DefaultValue'"}},
        {"default added after hand-over",
         true,
         Read<std::int32_t>("Late"),
         json::array({0, "StaticValue"}),
         {"info [Firebase] 1st RemoteValue of key 'Late' is '0' with source 'StaticValue'"}},
        {"int overflow",
         true,
         Read<std::int32_t>("Big"),
         json::array({7, "DefaultValue"}),
         {"error [Firebase] 1st RemoteValue of key 'Big' failed!",
          "error [Firebase] Exception > Message : Value was either too large or too small for an Int32., "
          "StackTrace : "
          "std::overflow_error",
          "info [Firebase] 2nd RemoteValue of key 'Big' is '7' with source 'DefaultValue'"}},
        {"long reading",
         true,
         Read<std::int64_t>("Big"),
         json::array({3000000000LL, "RemoteValue"}),
         {"info [Firebase] 1st RemoteValue of key 'Big' is '3000000000' with source 'RemoteValue'"}},
        {"unreadable bool",
         true,
         Read<bool>("Flag"),
         json::array({true, "DefaultValue"}),
         {"error [Firebase] 1st RemoteValue of key 'Flag' failed!",
          "error [Firebase] Exception > Message : value 'maybe' cannot be read as a boolean, StackTrace : "
          "platform::firebase::FirebaseException",
          "info [Firebase] 2nd RemoteValue of key 'Flag' is 'True' with source 'DefaultValue'"}},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        Relaunch();
        Profile().dependencies = c.firebase ? platform::FirebaseDependencies::Available
                                            : platform::FirebaseDependencies::UnavailableMissing;
        // "Taichi_MaxValue" is left out on purpose: Firebase then answers it from the default it
        // was handed, with the source DefaultValue, still in the 1st step.
        Profile().remote = json{{"Taichi_Enabled", true}, {"Big", 3000000000LL}, {"Flag", "maybe"}};
        RegisterStartupDefaults("{}");
        // These two give the failing 1st-step reads something local to fall back on. Without them
        // the overflow and the unreadable bool would end in the 3rd step.
        RemoteConfigManager::AddOrUpdateValue("Big", std::int32_t{7});
        RemoteConfigManager::AddOrUpdateValue("Flag", true);
        StartFirebase();
        // Long enough for the check at about 0.3 s, the hand-over after it and the fetch another
        // 0.3 s later.
        RunFor(1.5);
        // Both asserts confirm that the row really is in the state it describes, since a lookup
        // from a half-finished start would test a different step.
        ASSERT_EQ(FirebaseAnalyticsNetwork::DependenciesAvailable(), c.firebase);
        ASSERT_EQ(Has(Console(), "info RemoteConfig data loaded"), c.firebase);
        // Registered after the hand-over, so Firebase does not know it. Firebase still answers
        // with a static 0 in the 1st step, and the local 5 is not reached.
        RemoteConfigManager::AddOrUpdateValue("Late", std::int32_t{5});
        // Drops the lines of registration and start-up so that the exact comparison below sees the
        // lookup's own lines.
        layer.clear();
        EXPECT_EQ(c.read(), c.expected);
        EXPECT_EQ(layer, c.lines);
    }
}

TEST_F(RemoteConfigTest, RegisteringAKeyTwiceKeepsTheSecondValue) {
    RemoteConfigManager::AddOrUpdateValue("Key", "first");
    RemoteConfigManager::AddOrUpdateValue("Key", "second");
    RemoteConfigManager::AddOrUpdateValue("Other", 1.5);
    EXPECT_EQ(layer, (std::vector<std::string>{"info [Firebase] RemoteKey Added : Key",
                                               "warning [Firebase] RemoteKey Updated : Key",
                                               "info [Firebase] RemoteKey Added : Other"}));
    // The console line gives the number of stored keys after each call. It stays at 1 for the
    // second "Key", which shows a replacement and not a second entry.
    EXPECT_EQ(Console(), (std::vector<std::string>{"info defaults length 1", "info defaults length 1",
                                                 "info defaults length 2"}));
    // Firebase has not been started in this test, so both values come from the local defaults.
    EXPECT_EQ(RemoteConfigManager::GetRemoteValue<std::string>("Key").Value, "second");
    EXPECT_EQ(RemoteConfigManager::GetRemoteValue<double>("Other").Value, 1.5);
}

// ---- the settings object ----

TEST_F(RemoteConfigTest, SettingsObjectTakesOnlyTheFieldsTheJsonHas) {
    struct Case {
        const char* name;
        const char* json;
        // Changes the expected object instead of returning a new one, so that a field the JSON
        // does not mention is checked for having kept its value.
        std::function<void(RemoteConfiguration&)> expect;  // applied to the state before the update
        bool error;
    };
    // A field of the wrong type is skipped by itself: "eight" is reported and RateUsLevel stays,
    // yet MenuUpgradesCase beside it is applied. Text that does not parse, or is not an object,
    // changes nothing. Empty text also changes nothing, but does not count as an error.
    const std::vector<Case> cases = {
        {"one field", R"({"RateUsLevel":8})", [](RemoteConfiguration& c) { c.RateUsLevel = 8; }, false},
        {"two fields", R"({"ShowMetaLevel":true,"UseAdmobCollapsible":false})",
         [](RemoteConfiguration& c) {
             c.ShowMetaLevel = true;
             c.UseAdmobCollapsible = false;
         },
         false},
        {"unknown keys", R"({"SomethingElse":1})", [](RemoteConfiguration&) {}, false},
        {"empty object", "{}", [](RemoteConfiguration&) {}, false},
        {"empty text", "", [](RemoteConfiguration&) {}, false},
        {"a field of the wrong type", R"({"RateUsLevel":"eight","MenuUpgradesCase":false})",
         [](RemoteConfiguration& c) { c.MenuUpgradesCase = false; }, true},
        {"not JSON", R"({"RateUsLevel":8)", [](RemoteConfiguration&) {}, true},
        {"not an object", "[1,2]", [](RemoteConfiguration&) {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Relaunch();
        RemoteConfigManager::AddOrUpdateValue("AdsSettings",
                                              R"({"NextInterstitialDelay":30,"ShowMetaLevel":false})");
        // The object's own defaults with the two registered fields on top. Both differ from the
        // defaults (10 and true), so losing them in the update would be noticed.
        RemoteConfiguration expected;
        expected.NextInterstitialDelay = 30;
        expected.ShowMetaLevel = false;
        ASSERT_EQ(RemoteConfigManager::Configuration(), expected);  // built on first use

        RemoteConfigManager::AddOrUpdateValue("AdsSettings", c.json);
        layer.clear();
        // Applies the new text on top of the object already built, not on a fresh one. That is why
        // NextInterstitialDelay remains 30 in each row.
        RemoteConfigManager::CreateAndUpdateConfig();
        c.expect(expected);
        EXPECT_EQ(RemoteConfigManager::Configuration(), expected);
        EXPECT_EQ(Has(layer, "error [Firebase] RemoteConfig AdsSettings not applied: "), c.error);
    }
}

TEST_F(RemoteConfigTest, WithoutAnySettingsTextTheObjectHasItsOwnDefaults) {
    // No "AdsSettings" has been registered, so this first use builds the object with nothing to
    // apply to it.
    const RemoteConfiguration& config = RemoteConfigManager::Configuration();
    EXPECT_TRUE(config.ShowInternetPopup);
    EXPECT_TRUE(config.UseAdmobCollapsible);
    EXPECT_TRUE(config.DelayInterstitialOnRewardedAd);
    EXPECT_TRUE(config.DisableMaxOn2GBDevices);
    EXPECT_EQ(config.NextInterstitialDelay, 10);
    EXPECT_EQ(config.UpgradeBtnsShowLevel, 1);
    EXPECT_TRUE(config.ShowMetaLevel);
    EXPECT_EQ(config.RateUsLevel, 5);
    EXPECT_TRUE(config.MenuUpgradesCase);
}

// ---- fetch over the frame loop ----

TEST_F(RemoteConfigTest, FetchOutcomesDecideWhetherTheHandlersRun) {
    struct Case {
        platform::FetchStatus outcome;
        std::string lastLine;
        // The level after the fetch: 8 is the remote value, 5 the shipped default that must
        // survive an unsuccessful fetch.
        int rateUsLevel;
    };
    // Check answers at 0.3 s (frame 18); defaults are handed over on frame 19 (0.317 s), the fetch answers
    // 0.3 s later and activation completes one frame after that.
    const std::vector<Case> cases = {
        {platform::FetchStatus::Success,
         "info RemoteConfig data loaded and ready for use. Last fetch time 0.617.", 8},
        {platform::FetchStatus::Failure,
         "error RemoteConfig FetchComplete was unsuccessful info.LastFetchStatus : Failure", 5},
        {platform::FetchStatus::Pending,
         "error RemoteConfig FetchComplete was unsuccessful info.LastFetchStatus : Pending", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastLine);
        Relaunch();
        Profile().fetch = c.outcome;
        // The settings are nested as an object here, yet the lookup further down reads them as a
        // string.
        Profile().remote = json{{"AdsSettings", {{"RateUsLevel", 8}}}};
        RegisterStartupDefaults(ShippedDefaultsJson());
        std::vector<int> handlerSaw;  // RateUsLevel when the start-up's handler runs
        // Added before StartFirebase and therefore ahead of the handler that Initialize adds to
        // rebuild the settings. In the successful row it still sees 5, although the rebuilt object
        // ends up with 8.
        RemoteConfigManager::AddOnFetchComplete(
            [&] { handlerSaw.push_back(RemoteConfigManager::Configuration().RateUsLevel); });
        StartFirebase();
        // Registering defaults also writes console lines. They are cleared so that the fetch's own
        // lines start at index 0.
        trace.Clear();

        // 0.6 s falls between the hand-over at 0.317 s and the answer at 0.617 s, so the fetch has
        // been asked but not answered.
        RunFor(0.6);
        EXPECT_EQ(Console(), (std::vector<std::string>{"info Enabling firebase RemoteConfig",
                                                     "info RemoteConfig Fetching remote data..."}));
        EXPECT_EQ(RemoteConfigManager::Configuration().RateUsLevel, 5);  // the shipped defaults so far
        RunFor(1.0);
        // Fatal on purpose, because the next line reads index 2.
        ASSERT_EQ(Console().size(), 3u);
        EXPECT_EQ(Console()[2], c.lastLine);
        const bool success = c.outcome == platform::FetchStatus::Success;
        // The start-up's handler runs before the settings object is rebuilt.
        EXPECT_EQ(handlerSaw, success ? std::vector<int>{5} : std::vector<int>{});
        EXPECT_EQ(RemoteConfigManager::Configuration().RateUsLevel, c.rateUsLevel);
        // After an unsuccessful fetch Firebase still answers, but from the default it was handed,
        // which the source reveals.
        EXPECT_EQ(RemoteConfigManager::GetRemoteValue<std::string>("AdsSettings").Source,
                  success ? FetchSource::RemoteValue : FetchSource::DefaultValue);
    }
}

// A settings text that is not JSON: the start-up's handler (which parses it strictly) throws; that is logged,
// the settings object keeps its values and the handlers after it still run.
TEST_F(RemoteConfigTest, InvalidRemoteSettingsAreLoggedAndTheChainGoesOn) {
    // The closing brace is missing, so the value arrives as a string but does not parse as JSON.
    Profile().remote = json{{"AdsSettings", R"({"RateUsLevel": 9)"}};
    RegisterStartupDefaults(R"({"RateUsLevel":7})");
    // This read also builds the settings object, so the fetch later has to update an existing
    // object and leave its 7 in place.
    ASSERT_EQ(RemoteConfigManager::Configuration().RateUsLevel, 7);
    std::vector<json> sentSettings;
    RemoteConfigManager::AddOnFetchComplete([&] {
        const std::string text = RemoteConfigManager::GetRemoteValue<std::string>("AdsSettings").Value;
        // The parse throws before push_back is reached, which is why sentSettings stays empty even
        // though the text is not.
        if (!text.empty()) sentSettings.push_back(json::parse(text));
    });
    StartFirebase();
    bool lastHandlerRan = false;
    RunFor(0.31);  // the check has answered and Initialize has joined its handler
    // The order is now the throwing handler, the settings rebuild, then this one. It can run only
    // if neither of the two before it breaks the chain.
    RemoteConfigManager::AddOnFetchComplete([&] { lastHandlerRan = true; });
    RunFor(1.0);

    EXPECT_TRUE(Has(Console(), "info RemoteConfig data loaded"));
    EXPECT_TRUE(lastHandlerRan);
    EXPECT_TRUE(sentSettings.empty());
    EXPECT_EQ(RemoteConfigManager::Configuration().RateUsLevel, 7);
    // The same bad text is reported twice in different ways: by the chain for the handler that
    // threw, and by the rebuild as "not applied".
    EXPECT_TRUE(Has(layer, "error [Firebase] RemoteConfig fetch-complete handler failed!"));
    EXPECT_TRUE(Has(layer, "error [Firebase] Exception > Message : [json.exception.parse_error.101]"));
    EXPECT_TRUE(Has(layer, "error [Firebase] RemoteConfig AdsSettings not applied: "));
}

TEST_F(RemoteConfigTest, RemoteValuesFromTheDeviceProfileReachTheSettings) {
    std::string error;
    auto profile = platform::DeviceProfile::Parse(R"({"firebase": {"latency": 0.2, "remote": {
        "AdsSettings": {"ShowMetaLevel": false, "RateUsLevel": 3, "NextInterstitialDelay": 25},
        "Taichi_Enabled": true, "Taichi_MaxValue": 0.5}}})",
                                                  &error);
    ASSERT_TRUE(profile) << error;
    // Replaces the whole profile, so it has to come before StartFirebase for its latency of 0.2 s
    // and its remote values to count.
    platform::Device().profile = *profile;
    RegisterStartupDefaults(ShippedDefaultsJson());
    // Building the object before the fetch makes this a test of updating it, not of a first build
    // from remote values.
    EXPECT_TRUE(RemoteConfigManager::Configuration().ShowMetaLevel);
    StartFirebase();
    RunFor(1.0);

    RemoteConfiguration expected;
    // The shipped defaults first, the three remote fields on top. Comparing whole objects also
    // shows that the fields missing from the remote text kept their shipped values.
    ASSERT_TRUE(engine::OverwriteFromJson(expected, json::parse(ShippedDefaultsJson())));
    expected.ShowMetaLevel = false;
    expected.RateUsLevel = 3;
    expected.NextInterstitialDelay = 25;
    EXPECT_EQ(RemoteConfigManager::Configuration(), expected);
    const auto enabled = RemoteConfigManager::GetRemoteValue<bool>("Taichi_Enabled");
    EXPECT_TRUE(enabled.Value);
    EXPECT_EQ(enabled.Source, FetchSource::RemoteValue);
    EXPECT_EQ(RemoteConfigManager::GetRemoteValue<float>("Taichi_MaxValue").Value, 0.5f);
}

TEST_F(RemoteConfigTest, DisposeDropsTheSettingsDefaultsAndHandlersAndAFetchInFlight) {
    RegisterStartupDefaults(R"({"RateUsLevel":7})");
    int handlerRuns = 0;
    RemoteConfigManager::AddOnFetchComplete([&] { ++handlerRuns; });
    StartFirebase();
    // 0.4 s is after the hand-over at 0.317 s and before the fetch answers at about 0.617 s, so
    // Dispose meets a fetch still in flight.
    RunFor(0.4);  // defaults handed over, fetch asked
    ASSERT_TRUE(Has(Console(), "info RemoteConfig Fetching remote data..."));
    RemoteConfigManager::Dispose();
    // Runs well past the moment the fetch would have been answered, so silence means it was
    // dropped and is not merely late.
    RunFor(1.0);
    EXPECT_FALSE(Has(Console(), "info RemoteConfig data loaded"));
    EXPECT_EQ(handlerRuns, 0);
    // Asking for the service after Dispose still yields one. The pointer form of dynamic_cast
    // gives null for another type, which the next line turns into a clear failure.
    auto* fresh = dynamic_cast<FirebaseRemoteConfigService*>(&RemoteConfigManager::remoteConfig());
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->Defaults().empty());
    // Firebase still holds the defaults it was handed.
    EXPECT_EQ(RemoteConfigManager::Configuration().RateUsLevel, 7);
}

}  // namespace
