/*
 * Checks typed preference handles, the layer's named preferences and the SDK configuration asset
 * against the engine's own store and resource loader. The two table tests share one key, "k": a
 * row starts by wiping the store, then stores or sets a value, then checks it, so no row depends
 * on the one before. Reads are checked through Get, while writes are checked in the raw store for
 * both type and text. The later tests turn to fixed key names and to a content root that is
 * swapped while the runtime is up.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/player_prefs.h"
#include "engine/resources.h"
#include "engine/settings_store.h"
#include "monetization/core/monetization_configurations_path.h"
#include "monetization/core/monetization_preferences.h"
#include "monetization/core/sdk_configuration.h"
#include "tests/support/engine_fixture.h"

using namespace Monetization::Runtime::Configurations;
using engine::PlayerPrefs::Store;
using shiftrace::testing::EngineTest;

namespace {

class MonetizationCorePreferencesTest : public EngineTest {};

// The read table's enum handle defaults to AdMob, not to the zero value None, so a present key
// that reads as zero can be told from a fallback.
enum class Network { None = 0, AppLovin = 1, AdMob = 2 };

struct GetCase {
    const char* name;
    std::function<void()> stored;  // what the store holds under "k" (nothing: absent)
    std::function<void()> check;   // reads through typed handles on "k"
};

TEST_F(MonetizationCorePreferencesTest, PreferencesReadEachEncodingAndFallBackToTheDefaultOnlyForAnAbsentKey) {
    auto setInt = [](int v) { return [v] { engine::PlayerPrefs::SetInt("k", v); }; };
    auto setString = [](const char* v) { return [v] { engine::PlayerPrefs::SetString("k", v); }; };
    auto nothing = [] {};
    // Two bool handles share the key with opposite defaults. For a stored value, a row reads
    // through the handle whose default is the opposite of the expected result, so a wrong fallback
    // would fail it.
    const Preferences<bool> flagOff{"k", false};
    const Preferences<bool> flagOn{"k", true};
    const Preferences<int> count{"k", 42};
    const Preferences<float> ratio{"k", 0.25f};
    const Preferences<std::string> text{"k", "fallback"};
    const Preferences<std::int64_t> big{"k", 7};
    const Preferences<Network> network{"k", Network::AdMob};
    // The default is for an absent key alone. Text that is present but is no valid int64, such as
    // "12abc" or a number too large for 64 bits, reads as 0 even though the handle's default is 7.
    // A bool is true for 1 and 5 but false for -1, so being nonzero is not enough.
    const std::vector<GetCase> cases = {
        {"bool 1", setInt(1), [&] { EXPECT_TRUE(flagOff.Get()); }},
        {"bool 5", setInt(5), [&] { EXPECT_TRUE(flagOff.Get()); }},
        {"bool 0", setInt(0), [&] { EXPECT_FALSE(flagOn.Get()); }},
        {"bool -1", setInt(-1), [&] { EXPECT_FALSE(flagOn.Get()); }},
        {"bool held as a string", setString("1"), [&] { EXPECT_FALSE(flagOn.Get()); }},
        {"bool absent", nothing, [&] { EXPECT_TRUE(flagOn.Get()); EXPECT_FALSE(flagOff.Get()); }},
        {"int", setInt(-3), [&] { EXPECT_EQ(count.Get(), -3); }},
        {"int held as a string reads 0, not the default", setString("9"), [&] { EXPECT_EQ(count.Get(), 0); }},
        {"int absent", nothing, [&] { EXPECT_EQ(count.Get(), 42); }},
        {"float", [] { engine::PlayerPrefs::SetFloat("k", 1.5f); }, [&] { EXPECT_FLOAT_EQ(ratio.Get(), 1.5f); }},
        {"float absent", nothing, [&] { EXPECT_FLOAT_EQ(ratio.Get(), 0.25f); }},
        {"string", setString("abc"), [&] { EXPECT_EQ(text.Get(), "abc"); }},
        {"empty string is present", setString(""), [&] { EXPECT_EQ(text.Get(), ""); }},
        {"string absent", nothing, [&] { EXPECT_EQ(text.Get(), "fallback"); }},
        {"int64 beyond 32 bits", setString("9000000000"), [&] { EXPECT_EQ(big.Get(), 9000000000LL); }},
        {"int64 negative with spaces", setString(" -12 "), [&] { EXPECT_EQ(big.Get(), -12); }},
        {"int64 not a number", setString("12abc"), [&] { EXPECT_EQ(big.Get(), 0); }},
        {"int64 empty", setString(""), [&] { EXPECT_EQ(big.Get(), 0); }},
        {"int64 overflow", setString("99999999999999999999"), [&] { EXPECT_EQ(big.Get(), 0); }},
        {"int64 absent", nothing, [&] { EXPECT_EQ(big.Get(), 7); }},
        {"enum present reads its zero value", setInt(1), [&] { EXPECT_EQ(network.Get(), Network::None); }},
        {"enum absent", nothing, [&] { EXPECT_EQ(network.Get(), Network::AdMob); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this an "absent" row would find what the previous row left under "k".
        engine::PlayerPrefs::DeleteAll();
        c.stored();
        c.check();
    }
}

// Looks at the raw store rather than calling Get, so a Set and a Get that agreed on a wrong
// encoding would still be caught.
TEST_F(MonetizationCorePreferencesTest, PreferencesWriteEachEncodingAndSkipOtherTypes) {
    using engine::StoreType;
    struct SetCase {
        const char* name;
        std::function<void()> set;
        // nullopt means the key must not exist after Set, as in the enum row.
        std::optional<StoreType> type;
        std::string value;  // the stored value as text
    };
    // Reads with the getter of the stored type, so that one text column can hold the expectation
    // for ints, floats and strings alike.
    auto stored = [](StoreType t) -> std::string {
        switch (t) {
            case StoreType::Int: return std::to_string(Store().GetInt("k"));
            case StoreType::Float: return std::to_string(Store().GetFloat("k"));
            case StoreType::String: return Store().GetString("k");
        }
        return {};
    };
    const std::vector<SetCase> cases = {
        {"bool true", [] { Preferences<bool>{"k", false}.Set(true); }, StoreType::Int, "1"},
        {"bool false", [] { Preferences<bool>{"k", true}.Set(false); }, StoreType::Int, "0"},
        {"int", [] { Preferences<int>{"k", 0}.Set(12); }, StoreType::Int, "12"},
        {"float", [] { Preferences<float>{"k", 0}.Set(0.5f); }, StoreType::Float, std::to_string(0.5f)},
        {"string", [] { Preferences<std::string>{"k", ""}.Set("hi"); }, StoreType::String, "hi"},
        {"int64 as decimal text", [] { Preferences<std::int64_t>{"k", 0}.Set(-9000000000LL); }, StoreType::String,
         "-9000000000"},
        {"enum is not written", [] { Preferences<Network>{"k", Network::None}.Set(Network::AdMob); }, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::PlayerPrefs::DeleteAll();
        c.set();
        // A wrong type ends the whole test, since text read through another type's getter would
        // tell nothing. It also covers the enum row, where there is no value to compare.
        ASSERT_EQ(Store().TypeOf("k"), c.type);
        if (c.type) {
            EXPECT_EQ(stored(*c.type), c.value);
        }
    }
    // Round trip through the same handle, int64 at its limits.
    const Preferences<std::int64_t> big{"k", 0};
    // INT64_MIN has no positive counterpart in 64 bits, so a parser that read the digits first and
    // negated them afterwards would fail on it.
    for (std::int64_t v : {INT64_MIN, INT64_MAX}) {
        big.Set(v);
        EXPECT_EQ(big.Get(), v);
    }
}

// The defaults are read before the first Set, because a key that is present no longer shows its
// default.
TEST_F(MonetizationCorePreferencesTest, MonetizationPreferencesUseTheirStoredKeysAndDefaults) {
    using MP = MonetizationPreferences;
    EXPECT_FALSE(MP::PrivacyPolicy.Get());
    EXPECT_FALSE(MP::ConsentEuropeanArea.Get());
    EXPECT_EQ(MP::SessionCount.Get(), 0);
    EXPECT_FALSE(MP::HasUserConsent_UMP.Get());
    EXPECT_TRUE(MP::PersonalizedAds.Get()) << "personalised ads are allowed until consent says otherwise";

    MP::PrivacyPolicy.Set(true);
    MP::ConsentEuropeanArea.Set(true);
    MP::SessionCount.Set(3);
    MP::HasUserConsent_UMP.Set(true);
    MP::PersonalizedAds.Set(false);
    // The -1 fallback is a value none of the handles wrote, so a renamed key shows up as -1. With
    // a fallback of 0, a missing PersonalizedAds key would pass for a stored false.
    EXPECT_EQ(Store().GetInt("ZunderPrefs_PrivacyPolicy", -1), 1);
    EXPECT_EQ(Store().GetInt("ZunderPrefs_ConsentEuropeanArea", -1), 1);
    EXPECT_EQ(Store().GetInt("ZunderPrefs_SessionCount", -1), 3);
    EXPECT_EQ(Store().GetInt("ZunderPrefs_HasUserConsent_UMP", -1), 1);
    EXPECT_EQ(Store().GetInt("ZunderPrefs_PersonalizedAds", -1), 0);
}

// Loads under three content roots in turn. The shipped asset and the built-in default both give
// true, so the false in the middle is what proves that the asset is read, and read again after the
// root changes.
TEST_F(MonetizationCorePreferencesTest, SdkConfigurationLoadsFromItsAssetAndKeepsDefaultsWithoutOne) {
    EXPECT_TRUE(SDKConfiguration::Load().AutoInitialize) << "shipped asset";
    EXPECT_TRUE(rt->resources().Exists(MonetizationConfigurationsPath::SDK));

    const auto root = std::filesystem::path(::testing::TempDir()) / "core_sdk_configuration";
    std::filesystem::create_directories(root / "Configurations");
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before Load opens the file.
    std::ofstream(root / "Configurations" / "SDKConfiguration.json") << R"({"AutoInitialize": false})";
    rt->resources().SetContentRoot(root);
    EXPECT_FALSE(SDKConfiguration::Load().AutoInitialize);

    std::vector<std::string> errors;
    // Added only after the two loads that find their asset, so the single line counted below
    // belongs to the load without one.
    rt->console().AddSink([&](engine::LogLevel, std::string_view line) { errors.emplace_back(line); });
    rt->resources().SetContentRoot(root / "missing");
    EXPECT_TRUE(SDKConfiguration::Load().AutoInitialize);
    EXPECT_EQ(errors.size(), 1u) << "one line names the missing asset";
    std::filesystem::remove_all(root);
}

}  // namespace
