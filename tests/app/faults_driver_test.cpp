// The game on a phone whose SDKs misbehave as they do in the field, each fault asked for by the device
// profile and traced as a `fault` record: rewards that come late, twice or never, shows that fail, closes
// lost in the background, late events, banners that refresh after they were stopped, no network, a consent
// update that hangs, consent asked again under a new policy, throttled and spoilt remote config. Each run
// checks what the player keeps: coins paid once per watched ad, nothing waiting for an event that will not
// come, no ad screen or banner left where it should not be.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "app/driver.h"
#include "engine/player_prefs.h"
#include "game/progression/meta_manager.h"
#include "monetization/ads/ads_manager.h"
#include "monetization/services/remote_config_manager.h"
#include "platform/applovin.h"
#include "platform/phone.h"
#include "platform/tcf.h"
#include "platform/ump.h"
#include "tests/support/running_app.h"
#include "tests/support/tcf_decoder.h"

namespace {

using Json = nlohmann::json;
using Monetization::Runtime::Ads::AdsManager;

// A phone past its first launch, with no app-open ads, so a script goes straight to the menu.
const char* kQuiet = R"({"applovin": {"fill": {"AppOpen": 0}}, "admob": {"fill": {"AppOpen": 0}}})";
// Leads from the menu into the Meta scene and stops where the free-coins button is up, so that a
// test can read the coins before it taps. The number ending a wait-for line is its limit in
// seconds.
const char* kToTheYard = R"(wait-for scene Gameplay 10
wait-for button OnClickOpenMetaBtn 10
tap OnClickOpenMetaBtn
wait-for scene Meta 5
wait-for button OnClickWatchAdForFreeCoinsBtn 5
wait 3
)";
// What one watched ad pays. The tests compare it with the change in coins, not with a total, so
// the starting amount does not matter.
constexpr int kFreeCoins = 500;

// Runs the game inside the test process, so a test can call AdsManager or read the SDK state
// between two scripts. Successive Run calls go on with the same launch until it is reset or
// another one is started.
class FaultsDriverTest : public ::testing::Test, protected shiftrace::testing::RunningApp {
  protected:
    FaultsDriverTest() : RunningApp("faults.txt") {}
    using RunningApp::Run;

    // The extra settings are laid over the base as a JSON merge patch: objects merge key by key,
    // other values replace. {"applovin": {"rewardTwice": true}} therefore adds the fault and keeps
    // the AppOpen fill of 0 beside it.
    static platform::DeviceProfile Profile(const std::string& extra, const char* base = kQuiet) {
        Json doc = Json::parse(base);
        doc.merge_patch(Json::parse(extra));
        std::string error;
        auto profile = platform::DeviceProfile::Parse(doc.dump(), &error);
        EXPECT_TRUE(profile) << error;
        // After a parse error the test is already marked as failed; the default profile only lets
        // it go on without reading an empty optional.
        return profile.value_or(platform::DeviceProfile{});
    }
    void LaterLaunch(const std::string& extra) {
        // Far enough on that the yard is open from the menu, its tutorial seen.
        Preset({{"ZunderPrefs_PrivacyPolicy", 1},
                {"ZunderPrefs_HasUserConsent_UMP", 1},
                {"IniSystemsValues", 1},
                {"_Level", 4},
                {"DisplayLevelNumber", 4},
                {shiftrace::MetaManager::kMetaTutorialShownKey, 1}});
        Start(Profile(extra));
    }
    // With no field given every record of the kind is returned. A record without the field counts
    // as holding an empty text. The field has to hold text where it exists, because value() throws
    // when asked for a string and finds a number.
    std::vector<Json> Records(const std::string& kind, const std::string& field = "",
                              const std::string& value = "") const {
        std::vector<Json> out;
        for (auto& r : Trace())
            if (r["kind"] == kind && (field.empty() || r.value(field, std::string()) == value))
                out.push_back(r);
        return out;
    }
    std::vector<Json> Faults(const std::string& fault) const { return Records("fault", "fault", fault); }
    // Narrows the ad records to one operation and one ad format, so that a banner's events are not
    // counted as those of a rewarded ad.
    std::vector<Json> AdOps(const std::string& op, const std::string& format) const {
        std::vector<Json> out;
        for (auto& r : Records("ad", "op", op))
            if (r.value("format", std::string()) == format) out.push_back(r);
        return out;
    }
    bool Logged(const std::string& text) const {
        for (auto& r : Records("log"))
            if (r["line"].get<std::string>().find(text) != std::string::npos) return true;
        return false;
    }
    // Reads the stored balance and not a number on screen, so it shows what the player really
    // keeps.
    static int Coins() { return engine::PlayerPrefs::GetInt("Cash_", 0); }
    // Nothing is left waiting: no ad screen, the game has its focus, and no unit waits for a close.
    static void ExpectNothingStuck() {
        EXPECT_FALSE(platform::applovin::MaxSdk::IsFullScreenAdShowing());
        EXPECT_TRUE(platform::Phone::Current().focused());
        // Goes through the units of all networks, so a wait left behind on a network that did not
        // serve the ad is noticed too.
        for (const auto& network : AdsManager::adNetworks())
            for (const auto& unit : network->adUnits) EXPECT_FALSE(unit->showPending) << unit->adUnitId;
    }
};

// One fault for one network, with the payment it should lead to and the script line that ends it.
// The close-lost tests below take the same type as their parameter.
struct RewardCase {
    const char* name;
    const char* device;   // on top of the quiet phone
    const char* network;  // the one that serves
    const char* fault;    // the record it leaves
    int paid;             // coins the watched ad pays
    const char* clear;    // `device` line that ends the fault
};

// GoogleTest finds this by overload lookup and prints the case's name in failure messages;
// otherwise it would print the bytes of the struct.
void PrintTo(const RewardCase& c, std::ostream* os) { *os << c.name; }

// The fixture is already a Test, so the parameter comes in through WithParamInterface.
// TestWithParam would add a second Test base.
class RewardFaultsTest : public FaultsDriverTest, public ::testing::WithParamInterface<RewardCase> {};

TEST_P(RewardFaultsTest, AWatchedAdPaysAtMostOnceAndOnlyOnItsRewardAndTheNextAdPaysAgain) {
    const RewardCase& c = GetParam();
    LaterLaunch(c.device);
    Run(kToTheYard);
    const int before = Coins();
    // The 35 s outlast the longest delay in the table, 25 s for late events, so a late or repeated
    // reward has arrived before the coins are counted.
    Run("tap OnClickWatchAdForFreeCoinsBtn\nwait 35\n");
    EXPECT_EQ(Coins() - before, c.paid);
    const auto faults = Faults(c.fault);
    ASSERT_FALSE(faults.empty()) << c.fault;
    // The first fault record has to name the expected network, otherwise the case could pass on an
    // ad served by the other one.
    EXPECT_EQ(faults.front()["service"], c.network);
    ExpectNothingStuck();

    // With the fault gone the next ad pays once, so no state was left behind that spoils it.
    Run(std::string(c.clear) + "\ntap OnClickWatchAdForFreeCoinsBtn\nwait 12\n");
    // Counted from the start of the test: a case that paid 500 has to stand at 1000 now, and one
    // that paid nothing at 500. A reward held back from the first ad would show as too much.
    EXPECT_EQ(Coins() - before, c.paid + kFreeCoins);
    ExpectNothingStuck();
}

// The cases with 2048 MB of memory expect AdMob to serve, the others AppLovin. For the late events
// AdMob's rewarded fill is set to 0, so it cannot step in for the slow network. After a failed
// display the clearing line also waits 3 s before the next tap.
INSTANTIATE_TEST_SUITE_P(
    Faults, RewardFaultsTest,
    ::testing::Values(
        RewardCase{"AppLovinTwice", R"({"applovin": {"rewardTwice": true}})", "AppLovin", "reward-twice",
                   kFreeCoins, "device applovin.rewardTwice false"},
        RewardCase{"AppLovinAfterClose", R"({"applovin": {"rewardAfterClose": true}})", "AppLovin",
                   "reward-after-close", kFreeCoins, "device applovin.rewardAfterClose false"},
        RewardCase{"AppLovinMissing", R"({"applovin": {"rewardEarned": false}})", "AppLovin",
                   "reward-missing", 0, "device applovin.rewardEarned true"},
        RewardCase{"AppLovinDisplayFails", R"({"applovin": {"displayFails": true}})", "AppLovin",
                   "display-fails", 0, "device applovin.displayFails false\nwait 3"},
        RewardCase{"AppLovinLateEvents",
                   R"({"applovin": {"eventDelay": 25}, "admob": {"fill": {"Rewarded": 0}}})", "AppLovin",
                   "late-events", kFreeCoins, "device applovin.eventDelay 0"},
        RewardCase{"AdMobTwice", R"({"memoryMB": 2048, "admob": {"rewardTwice": true}})", "AdMob",
                   "reward-twice", kFreeCoins, "device admob.rewardTwice false"},
        RewardCase{"AdMobAfterClose", R"({"memoryMB": 2048, "admob": {"rewardAfterClose": true}})", "AdMob",
                   "reward-after-close", kFreeCoins, "device admob.rewardAfterClose false"},
        RewardCase{"AdMobMissing", R"({"memoryMB": 2048, "admob": {"rewardEarned": false}})", "AdMob",
                   "reward-missing", 0, "device admob.rewardEarned true"},
        RewardCase{"AdMobDisplayFails", R"({"memoryMB": 2048, "admob": {"displayFails": true}})", "AdMob",
                   "display-fails", 0, "device admob.displayFails false\nwait 3"}),
    [](const ::testing::TestParamInfo<RewardCase>& p) { return std::string(p.param.name); });

// Covers an ad whose close event never arrives, so the game has to recover from the return to the
// foreground alone.
class CloseLostTest : public FaultsDriverTest, public ::testing::WithParamInterface<RewardCase> {};

TEST_P(CloseLostTest, AnAdLeftInTheBackgroundThatNeverClosesLeavesNothingWaitingOnTheReturn) {
    const RewardCase& c = GetParam();
    LaterLaunch(c.device);
    Run(kToTheYard);
    const int before = Coins();
    // The ad is on screen, its close button up, when the app goes to the background. The three
    // seconds after the return give the game time to stop waiting before the checks.
    Run(R"(tap OnClickWatchAdForFreeCoinsBtn
wait-for button AdClose 5
wait 1
app background
wait 10
app foreground
wait 3
)");
    EXPECT_EQ(Coins(), before) << "an ad not watched to its end pays nothing";
    ASSERT_FALSE(Faults("close-lost").empty());
    EXPECT_EQ(Faults("close-lost").front()["service"], c.network);
    // Confirms the premise: had a hidden event come after all, the checks that follow would prove
    // nothing about a lost close.
    EXPECT_TRUE(AdOps("hidden", "Rewarded").empty()) << "the close really was lost";
    ExpectNothingStuck();
    Run(std::string(c.clear) + "\ntap OnClickWatchAdForFreeCoinsBtn\nwait 12\n");
    // The interrupted ad paid nothing, so the whole difference since the start is this one ad's
    // 500 coins.
    EXPECT_EQ(Coins() - before, kFreeCoins) << "the next ad loads, shows and pays";
    ExpectNothingStuck();
}

// One case for each network; as in the table above, the profile with 2048 MB is the one AdMob is
// expected to serve.
INSTANTIATE_TEST_SUITE_P(
    Faults, CloseLostTest,
    ::testing::Values(RewardCase{"AppLovin", R"({"applovin": {"closeLostInBackground": true}})", "AppLovin",
                                 "close-lost", 0, "device applovin.closeLostInBackground false"},
                      RewardCase{"AdMob", R"({"memoryMB": 2048, "admob": {"closeLostInBackground": true}})",
                                 "AdMob", "close-lost", 0, "device admob.closeLostInBackground false"}),
    [](const ::testing::TestParamInfo<RewardCase>& p) { return std::string(p.param.name); });

TEST_F(FaultsDriverTest, AnAppOpenAdWhoseCloseIsLostGivesTheWantedBannerBackAndLetsTheNextAppOpenAdShow) {
    // The quiet profile gives app-open ads no fill. The script below lifts that for AppLovin alone
    // by setting its fill to null, so the ad that shows comes from the network with the fault.
    LaterLaunch(R"({"applovin": {"closeLostInBackground": true}})");
    // The first load found no fill; a return past the app-open pause asks again, the next one shows the ad.
    Run("wait-for scene Gameplay 10\nwait-for button OnPlayBtnClick 10\ndevice applovin.fill.AppOpen null\n"
        "wait 12\napp background\nwait 1\napp foreground\nwait 2\n");
    // Asks for the banner directly. The test needs it wanted before the app-open ad covers it, or
    // there would be nothing to give back later.
    AdsManager::ShowBanner();
    Run("wait 1\napp background\nwait 1\napp foreground\nwait-for button AdClose 5\n");
    ASSERT_FALSE(AdsManager::BannerStatus()) << "the banner went under the ad";
    // Leaving while the ad is up is what loses its close; the return then has to clean up without
    // the event.
    Run("app background\nwait 5\napp foreground\nwait 2\n");
    ASSERT_FALSE(Faults("close-lost").empty());
    EXPECT_TRUE(AdOps("hidden", "AppOpen").empty());
    EXPECT_TRUE(AdsManager::BannerStatus()) << "the banner is wanted again";
    const std::string unit =
        AdsManager::adNetworks().front()->GetAdType2<Monetization::Runtime::Ads::BannerAdUnit>()->adUnitId;
    // BannerStatus tells what the ads manager believes, this what the SDK has on screen. Both are
    // checked because they could disagree.
    EXPECT_TRUE(platform::applovin::MaxSdk::BannerState(unit).visible);
    ExpectNothingStuck();
    // After the pause the next return shows an app-open ad again, and this one closes as it should.
    Run("device applovin.closeLostInBackground false\nwait 12\napp background\nwait 1\napp foreground\n"
        "wait-for button AdClose 5\nwait 7\n");
    // Exactly one: the first ad left no hidden record, and the second one closed normally.
    EXPECT_EQ(AdOps("hidden", "AppOpen").size(), 1u);
    ExpectNothingStuck();
}

TEST_F(FaultsDriverTest, LoadsThatOverlapAndAnswerOutOfOrderStillEndWithOneAdThatPaysOnce) {
    // Loads take 8 s here, long enough for several to be in flight together. AdMob has no rewarded
    // ads, so every coin has to come from the overlapping AppLovin loads.
    LaterLaunch(
        R"({"applovin": {"overlappingLoads": true, "loadLatency": 8}, "admob": {"fill": {"Rewarded": 0}}})");
    Run(std::string(kToTheYard) + "wait 10\n");
    const int before = Coins();
    // Stops after 7 s, less than the 8 s a load takes, so the load begun when the ad closed is
    // still unanswered when the next script starts.
    Run("tap OnClickWatchAdForFreeCoinsBtn\nwait 7\n");  // the close starts the next 8 s load
    ASSERT_EQ(Coins() - before, kFreeCoins);
    // A tap while it is in flight asks again; that load overtakes it and finds nothing, so the unit's retry
    // overlaps it too; then the first one fills.
    Run("device applovin.fill.Rewarded false\ntap OnClickWatchAdForFreeCoinsBtn\nwait 9\n"
        "device applovin.fill.Rewarded null\n");
    EXPECT_FALSE(Faults("overlapping-load").empty());
    EXPECT_EQ(Coins() - before, kFreeCoins) << "nothing was shown meanwhile";
    ASSERT_TRUE(AdsManager::HasRewardedAd()) << "the first load's ad is there";
    Run("tap OnClickWatchAdForFreeCoinsBtn\nwait 8\n");
    EXPECT_EQ(Coins() - before, 2 * kFreeCoins);
    // Two reward events for two payments: the loads that came back out of order brought no extra
    // one.
    EXPECT_EQ(AdOps("reward", "Rewarded").size(), 2u);
    ExpectNothingStuck();
}

TEST_F(FaultsDriverTest, ABannerThatRefreshesAfterItsRefreshWasStoppedNeverComesBackWhileUnwanted) {
    // The first refresh fails, which makes the game stop the refresh; the SDK refreshes anyway and fills.
    LaterLaunch(R"({"applovin": {"refreshAfterStop": true, "fill": {"Banner": [true, false, true]}}})");
    // The fill list is used up in order: the banner's first load fills, the first refresh finds
    // nothing, and the one after that fills again.
    Run("wait-for scene Gameplay 10\nwait-for button OnPlayBtnClick 10\nwait 3\n");
    AdsManager::ShowBanner();
    Run("wait 2\n");
    // The SDK keeps banner state by ad unit id, so the id is taken from the banner unit of the
    // first network.
    const std::string unit =
        AdsManager::adNetworks().front()->GetAdType2<Monetization::Runtime::Ads::BannerAdUnit>()->adUnitId;
    ASSERT_TRUE(platform::applovin::MaxSdk::BannerState(unit).visible);
    AdsManager::HideBanner();
    bool seen = false;
    // Looks once a second for 100 s and remembers any sighting. A single check at the end would
    // miss a banner that came up and went away again.
    for (int i = 0; i < 100; ++i) {
        Run("wait 1\n");
        seen = seen || platform::applovin::MaxSdk::BannerState(unit).visible;
    }
    EXPECT_FALSE(seen) << "the banner stayed off screen";
    EXPECT_FALSE(Faults("refresh-after-stop").empty());
    // The first load is one; a second shows that a refresh really filled after the stop, so the
    // banner had a chance to appear and did not.
    EXPECT_GE(AdOps("loaded", "Banner").size(), 2u) << "a refresh after the stop filled";
}

TEST_F(FaultsDriverTest, OfflineTheServersWaitOrFailAndEachRecoversWhenTheNetworkReturns) {
    // With "Pending" the fetch waits for the network and does not fail. The remote delay of 77
    // differs from the default of 10, so it shows later whether the fetched settings were taken
    // over.
    LaterLaunch(R"({"network": false, "firebase": {"offlineFetch": "Pending",
                    "remote": {"AdsSettings": {"NextInterstitialDelay": 77}}}})");
    Run("wait 8\n");
    EXPECT_FALSE(Faults("offline").empty());
    EXPECT_EQ(Faults("offline").front()["service"], "Firebase");
    EXPECT_FALSE(Logged("RemoteConfig data loaded")) << "the fetch waits for the network";
    EXPECT_TRUE(Records("ad", "op", "initialize").empty()) << "no ads before consent, no consent offline";

    // Back online: the pending fetch answers and the start-up goes on; then offline again right after Adjust
    // starts, so its attribution has to wait and the ad loads fail.
    Run("net on\nwait-for log Adjust: SDK initialised 15\nnet off\nwait 8\n");
    EXPECT_TRUE(Logged("RemoteConfig data loaded"));
    EXPECT_EQ(Monetization::Runtime::RemoteConfig::RemoteConfigManager::Configuration().NextInterstitialDelay,
              77);
    // The list already holds Firebase's record from the first stretch offline, so it is searched
    // for one that names Adjust.
    bool adjustWaits = false;
    for (auto& f : Faults("offline")) adjustWaits = adjustWaits || f["service"] == "Adjust";
    EXPECT_TRUE(adjustWaits);
    EXPECT_TRUE(Records("analytics", "name", "external_attribution").empty());
    bool networkError = false;
    for (auto& r : Records("ad", "op", "load-failed")) networkError = networkError || r["code"] == -1000;
    EXPECT_TRUE(networkError) << "loads made offline fail with the network error";

    Run("net on\nwait 20\n");
    // The network went away and came back while the attribution was due; it still may be reported
    // only once.
    EXPECT_EQ(Records("analytics", "name", "external_attribution").size(), 1u)
        << "the attribution came, once";
    EXPECT_FALSE(AdOps("loaded", "Interstitial").empty()) << "the interstitial's retries found the network";
    ExpectNothingStuck();
}

// One state of the remote config service, with the delay the game should then work with: the
// fetched one or its own default.
struct RemoteCase {
    const char* name;
    const char* firebase;
    const char* fault;  // empty: none
    int delay;          // NextInterstitialDelay the game ends up with
};

void PrintTo(const RemoteCase& c, std::ostream* os) { *os << c.name; }

class RemoteFaultsTest : public FaultsDriverTest, public ::testing::WithParamInterface<RemoteCase> {};

TEST_P(RemoteFaultsTest, ASpoiltOrRefusedFetchLeavesTheDefaultsAndTheGamePlaysOn) {
    const RemoteCase& c = GetParam();
    // The case's text is a complete JSON object and becomes the value of "firebase" as it stands.
    LaterLaunch(std::string(R"({"firebase": )") + c.firebase + "}");
    // Goes on past the menu into play, so a spoilt fetch that upset the game only later would be
    // met as well.
    Run("wait-for scene Gameplay 10\nwait-for button OnPlayBtnClick 10\nwait 2\ntap OnPlayBtnClick\nwait "
        "5\n");
    EXPECT_EQ(Monetization::Runtime::RemoteConfig::RemoteConfigManager::Configuration().NextInterstitialDelay,
              c.delay);
    // A case that names no fault has to leave no fault record of any kind, which shows that the 77
    // came from an undisturbed fetch.
    if (*c.fault)
        EXPECT_FALSE(Faults(c.fault).empty()) << c.fault;
    else
        EXPECT_TRUE(Records("fault").empty());
}

// All four servers offer 77, but only the sound one gets it through; the others leave the default
// of 10. The throttling lasts 600 s, far longer than the script can run, so it cannot end during
// the test.
INSTANTIATE_TEST_SUITE_P(
    Faults, RemoteFaultsTest,
    ::testing::Values(
        RemoteCase{"Sound", R"({"remote": {"AdsSettings": {"NextInterstitialDelay": 77}}})", "", 77},
        RemoteCase{"Throttled",
                   R"({"throttledFor": 600, "remote": {"AdsSettings": {"NextInterstitialDelay": 77}}})",
                   "throttled", 10},
        RemoteCase{"WrongTypes",
                   R"({"corrupt": "wrongTypes", "remote": {"AdsSettings": {"NextInterstitialDelay": 77}}})",
                   "corrupt", 10},
        RemoteCase{
            "MalformedJson",
            R"({"corrupt": "malformedJson", "remote": {"AdsSettings": {"NextInterstitialDelay": 77}}})",
            "corrupt", 10}),
    [](const ::testing::TestParamInfo<RemoteCase>& p) { return std::string(p.param.name); });

// ---- consent ----

const char* kFirstLaunch = R"(wait-for button Accept 15
tap Accept
wait-for button ConsentFormClose 15
wait-for scene Gameplay 30
wait 4
)";

TEST_F(FaultsDriverTest, TheAnsweredFormLeavesTheWholeTcfRecordWithATcStringThatDecodesToTheSamePurposes) {
    // Purpose 3 is the only one refused. With a zero inside the string, bits that were shifted or
    // reversed on the way into the TC string would show.
    Start(Profile(R"({"ump": {"canRequestAds": false, "gdprApplies": 1, "purposeConsents": "1101111111"}})"));
    Run(kFirstLaunch);
    auto& prefs = platform::Phone::Current().defaultSharedPreferences();
    // The keys are asked for by type, first the whole numbers and then the texts. Only their
    // presence counts here; the values are compared further down.
    for (const char* key : {"IABTCF_CmpSdkID", "IABTCF_CmpSdkVersion", "IABTCF_PolicyVersion",
                            "IABTCF_gdprApplies", "IABTCF_PurposeOneTreatment", "IABTCF_UseNonStandardTexts"})
        EXPECT_TRUE(prefs.GetInt(key)) << key;
    for (const char* key :
         {"IABTCF_PublisherCC", "IABTCF_TCString", "IABTCF_VendorConsents",
          "IABTCF_VendorLegitimateInterests", "IABTCF_PurposeConsents", "IABTCF_PurposeLegitimateInterests",
          "IABTCF_SpecialFeaturesOptIns", "IABTCF_PublisherRestrictions1", "IABTCF_PublisherRestrictions11",
          "IABTCF_PublisherConsent", "IABTCF_PublisherLegitimateInterests",
          "IABTCF_PublisherCustomPurposesConsents", "IABTCF_PublisherCustomPurposesLegitimateInterests"})
        EXPECT_TRUE(prefs.GetString(key)) << key;
    EXPECT_EQ(prefs.GetInt("IABTCF_PolicyVersion"), 4);
    EXPECT_EQ(prefs.GetInt("IABTCF_gdprApplies"), 1);
    const std::string purposes = prefs.GetString("IABTCF_PurposeConsents").value_or("");
    EXPECT_EQ(purposes, "1101111111");
    // The string is unpacked by the tests' own decoder, and its fields are held against the
    // separate preferences. Both have to tell the same story.
    const auto core = shiftrace::testing::DecodeTcString(prefs.GetString("IABTCF_TCString").value_or(""));
    ASSERT_TRUE(core);
    EXPECT_EQ(core->version, 2);
    EXPECT_EQ(core->tcfPolicyVersion, 4);
    EXPECT_EQ(core->cmpId, prefs.GetInt("IABTCF_CmpSdkID"));
    EXPECT_EQ(core->cmpVersion, prefs.GetInt("IABTCF_CmpSdkVersion"));
    EXPECT_EQ(core->consentLanguage, "EN");
    EXPECT_EQ(core->publisherCC, prefs.GetString("IABTCF_PublisherCC"));
    // The TC string has room for 24 purposes while the preference lists 10, so the expected text
    // is filled up with 14 zeros.
    EXPECT_EQ(core->purposesConsent, purposes + std::string(24 - purposes.size(), '0'));
    const std::string li = prefs.GetString("IABTCF_PurposeLegitimateInterests").value_or("");
    EXPECT_EQ(core->purposesLITransparency, li + std::string(24 - li.size(), '0'));
    EXPECT_EQ(core->vendorConsents, prefs.GetString("IABTCF_VendorConsents"));
    EXPECT_EQ(core->vendorLegitimateInterests, prefs.GetString("IABTCF_VendorLegitimateInterests"));
    // The preference holds two special features, so only the first two of the decoded field are
    // compared.
    EXPECT_EQ(core->specialFeatureOptIns.substr(0, 2), prefs.GetString("IABTCF_SpecialFeaturesOptIns"));
}

TEST_F(FaultsDriverTest, ANewPolicyVersionAsksForConsentAgainAndAFormThatThenFailsToLoadStopsNothing) {
    Start(Profile(R"({"ump": {"canRequestAds": false}})"));
    Run(kFirstLaunch);
    // Ends the first launch. What it stored stays on the phone, so the next Start is a later
    // launch with an older consent record.
    launch.reset();

    // A later launch under a newer policy: the form comes again, over the game, and records the new version.
    Start(Profile(R"({"ump": {"canRequestAds": false, "policyVersion": 5}})"));
    // No tap on Accept this time: the privacy policy was accepted in the first launch, and only
    // the consent form returns.
    Run("wait-for button ConsentFormClose 20\nwait 4\n");
    ASSERT_EQ(Faults("consent-expired").size(), 1u);
    // The record names the version the old consent was given under, 4, while the profile now asks
    // for 5.
    EXPECT_EQ(Faults("consent-expired").front()["storedPolicyVersion"], 4);
    EXPECT_EQ(platform::Phone::Current().defaultSharedPreferences().GetInt("IABTCF_PolicyVersion"), 5);
    EXPECT_FALSE(platform::ump::FormVisible());
    launch.reset();

    // Newer again, and now the form cannot load: the game plays on with the ads started.
    Start(Profile(
        R"({"ump": {"canRequestAds": false, "policyVersion": 6, "formLoadError": "Publisher misconfiguration"}})"));
    Run("wait-for scene Gameplay 10\nwait-for button OnPlayBtnClick 10\nwait 6\n");
    EXPECT_FALSE(Faults("consent-expired").empty());
    EXPECT_FALSE(Faults("form-load-error").empty());
    EXPECT_TRUE(Logged("LoadError: Publisher misconfiguration"));
    EXPECT_FALSE(platform::ump::FormVisible());
    // A form that fails to load must not hold back the ads: they have to be initialised although
    // consent was not renewed.
    EXPECT_FALSE(Records("ad", "op", "initialized").empty());
    Run("tap OnPlayBtnClick\nwait 3\n");
}

TEST_F(FaultsDriverTest,
       AConsentUpdateThatHangsNinetySecondsTimesOutSoTheGameAndAdsGoOnAndTheFormComesLater) {
    Start(Profile(R"({"ump": {"canRequestAds": false, "updateHang": 90}})"));
    // The limits add up to at most 60 s, less than the 90 s the update hangs, so whatever is
    // checked next happened while it was still unanswered.
    Run("wait-for button Accept 15\ntap Accept\nwait-for scene Gameplay 30\nwait 15\n");
    ASSERT_FALSE(Faults("update-hang").empty());
    EXPECT_TRUE(Logged("Timeout: OK"));
    EXPECT_FALSE(Records("ad", "op", "initialized").empty()) << "the ads started after the time-out";
    EXPECT_FALSE(platform::ump::FormVisible());
    // Waits up to 100 s for the rest of the hang to pass; the form then comes up over the running
    // game.
    Run("wait-for button ConsentFormClose 100\nwait 4\n");
    // An answer given this late still has to be stored, or the next launch would have no record of
    // it.
    EXPECT_EQ(
        platform::Phone::Current().defaultSharedPreferences().GetInt(platform::ump::kConsentObtainedKey), 1);
    ExpectNothingStuck();
}

}  // namespace
