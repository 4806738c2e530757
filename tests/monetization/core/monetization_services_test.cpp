// The service facade and the two game-side components on top of it (the banner helper and the rewarded-ad
// button), with fake ad networks: forwarding, nested event parameters from a flat list, and the screens'
// banner choices.
#include "monetization/core/monetization_services.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/runtime.h"
#include "monetization/core/banner_helper_script.h"
#include "monetization/core/monetization_constants.h"
#include "monetization/core/monetization_preferences.h"
#include "monetization/core/rewarded_ad_adapter.h"
#include "monetization/services/analytics_manager.h"
#include "monetization/services/internet_panel_manager.h"
#include "monetization/services/internet_panel_object.h"
#include "platform/admob.h"
#include "platform/device.h"
#include "platform/phone.h"
#include "tests/monetization/ads/fake_ad_network.h"
#include "tests/support/trace_recorder.h"

namespace {

using namespace shiftrace::testing::ads;
using Monetization::Runtime::BannerHelperScript;
using Monetization::Runtime::BannerType;
using Monetization::Runtime::MonetizationServices;
using Monetization::Runtime::RewardedAdAdapter;
using Monetization::Runtime::Analytics::AnalyticsManager;
using Monetization::Runtime::Configurations::MonetizationPreferences;

// Both fake networks write the calls they get into one shared journal. A test calls the facade,
// plays the SDK's side through Loaded, Earn or Close on a fake, and runs a frame before it checks
// what came back.
class ServicesTest : public shiftrace::testing::TracedEngineTest {
protected:
    void SetUp() override {
        TracedEngineTest::SetUp();
        // Created here so that a test can send analytics events without calling StartAds.
        AnalyticsManager::Create();
        UseFakeNetworks(max, admob, journal);
    }
    void TearDown() override {
        // The simulated SDKs are stopped while the engine still exists; the engine is torn down
        // after them.
        platform::Device().sdk.Shutdown();
        EngineTest::TearDown();
    }
    // Networks built and started, both banner kinds loaded on AppLovin.
    void StartAds() {
        AdsManager::Initialize();
        // Time passes before the services report ready, and a frame runs before the banners report
        // loaded, so each report meets a manager that has had the chance to handle the step before
        // it.
        RunFor(2.1);
        max.service->ReportReady();
        admob.service->ReportReady();
        Frames(1);
        max.banner->Loaded();
        max.mrec->Loaded();
        Frames(1);
        // Drops the calls made during start-up, so a test can compare the whole journal with just
        // the calls it causes.
        journal.clear();
    }
    // The parameters of the AppMetrica events named `name`, parsed.
    std::vector<nlohmann::json> AppMetricaEvents(const std::string& name) const {
        std::vector<nlohmann::json> out;
        // Other services can record an event of the same name, hence the filter. The events asked
        // for must carry parameters, because the payload is read without checking that it is
        // there.
        for (const auto& r : trace.Named("analytics", name))
            if (r.value("service", "") == "AppMetrica")
                out.push_back(nlohmann::json::parse(r["json"].get<std::string>()));
        return out;
    }

    // Declared before the networks that write to it, so it is destroyed after them.
    Journal journal;
    FakeNetwork max, admob;
};

// The text of the elements as the layer used to concatenate it, for comparison on plain text.
std::string ConcatenatedText(const std::vector<std::string>& data) {
    std::string text;
    // Every element but the last opens an object, and the fill at the end closes as many: Level,
    // Start, 5 becomes {"Level":{"Start":"5"}}. Nothing is escaped, so quotes inside an element
    // break the text. The list must not be empty, since back() needs an element.
    for (std::size_t i = 0; i + 1 < data.size(); ++i) text += "{\"" + data[i] + "\":";
    text += "\"" + data.back() + "\"";
    text.append(data.size() - 1, '}');
    return text;
}

TEST_F(ServicesTest, AFlatListBecomesNestedParametersAndOddTextStaysText) {
    struct Case {
        const char* name;
        std::vector<std::string> data;
        nlohmann::json expected;
    };
    // With one element the value is an empty string. From two on, the last element is the value
    // and the ones before it are keys, each nested in the one before.
    const std::vector<Case> cases = {
        {"one element", {"level"}, {{"level", ""}}},
        {"two", {"Shop", "BtnClose"}, {{"Shop", "BtnClose"}}},
        {"three", {"Level", "Start", "5"}, {{"Level", {{"Start", "5"}}}}},
        {"quotes",
         {"Shop", "say \"hi\"", "the \"best\" skin"},
         {{"Shop", {{"say \"hi\"", "the \"best\" skin"}}}}},
        {"backslashes and braces",
         {"C:\\saves\\", "}{\":", "end\\"},
         {{"C:\\saves\\", {{"}{\":", "end\\"}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trace.Clear();
        EXPECT_NO_THROW(MonetizationServices::Analytics::SendAppMetricaEvent("custom", c.data));
        const auto sent = AppMetricaEvents("custom");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], c.expected);
        // One element is checked through the sent event only: concatenated, it would be a bare
        // JSON string and not an object with an empty value.
        if (c.data.size() >= 2) {
            EXPECT_EQ(nlohmann::json(MonetizationServices::Analytics::GetJsonFromParams(c.data)), c.expected);
            // Plain text gives what parsing the concatenated text gave.
            const auto parsed = nlohmann::json::parse(ConcatenatedText(c.data), nullptr, false);
            // With exceptions turned off, parse returns a discarded value for broken text, so the
            // rows with quotes or backslashes skip this comparison.
            if (!parsed.is_discarded()) {
                EXPECT_EQ(parsed, c.expected);
            }
        }
    }
    // The concatenation did not survive the odd text; the nested build does.
    EXPECT_TRUE(nlohmann::json::parse(ConcatenatedText(cases[3].data), nullptr, false).is_discarded());
    // Indexes 3 and 4 pick the quotes row and the backslash row by position, so a row added above
    // them would shift what is tested here.
    EXPECT_TRUE(nlohmann::json::parse(ConcatenatedText(cases[4].data), nullptr, false).is_discarded());
    // Nothing to send without an element.
    trace.Clear();
    MonetizationServices::Analytics::SendAppMetricaEvent("custom", std::vector<std::string>{});
    EXPECT_TRUE(AppMetricaEvents("custom").empty());
}

TEST_F(ServicesTest, TheAdsFacadeTakesTheRewardFirstAndForwardsToTheManager) {
    StartAds();
    max.rewarded->ready = true;
    int rewards = 0;
    EXPECT_TRUE(MonetizationServices::Ads::HasRewarded());
    // The callback comes before the placement here, whereas ShowInterstitial takes the placement
    // first. Showing pays nothing by itself: the count rises after Earn and a frame.
    MonetizationServices::Ads::ShowRewarded([&] { ++rewards; }, "OnPelmora_2x");
    EXPECT_EQ(journal, (std::vector<std::string>{"max rewarded show OnPelmora_2x"}));
    max.rewarded->Earn();
    Frames(1);
    EXPECT_EQ(rewards, 1);

    MonetizationServices::Ads::ResetInterstitialTime();
    // AdMob's interstitial is the one made ready, and the journal shows that the manager goes to
    // it.
    admob.interstitial->ready = true;
    EXPECT_TRUE(MonetizationServices::Ads::HasInterstitial());
    int closed = 0;
    MonetizationServices::Ads::ShowInterstitial("next_level", [&] { ++closed; });
    EXPECT_EQ(journal.back(), "admob interstitial show next_level");
    admob.interstitial->Close();
    Frames(1);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(MonetizationServices::Ads::HasInterstitial());
}

TEST_F(ServicesTest, TheBannerHelperHidesBothThenShowsAndPlacesWhatTheScreenAsksFor) {
    StartAds();
    struct Case {
        BannerType type;
        bool banner, mrec;
    };
    for (const Case& c : {Case{BannerType::NONE, false, false}, Case{BannerType::SimpleBanner, true, false},
                          Case{BannerType::SqaureBanner, false, true}, Case{BannerType::Both, true, true}}) {
        SCOPED_TRACE(static_cast<int>(c.type));
        // Both are switched on first, so a false below means that the helper hid them. Starting
        // from hidden, the NONE row would prove nothing.
        AdsManager::ShowBanner();
        AdsManager::ShowMRec();
        engine::GameObject* screen = rt->CreateObject("Screen");
        // The helper acts when its screen becomes active, so the screen stays inactive until the
        // fields are set; otherwise it would act on their defaults.
        screen->SetActive(false);
        auto* helper = screen->AddComponent<BannerHelperScript>();
        helper->OnEnableBannerType = c.type;
        helper->OnEnablebannerPosition = Monetization::Runtime::Ads::BannerPosition::TopLeft;
        helper->OnEnableMrecPosition = Monetization::Runtime::Ads::MRecPosition::CenterRight;
        screen->SetActive(true);
        EXPECT_EQ(AdsManager::BannerStatus(), c.banner);
        EXPECT_EQ(AdsManager::MRecStatus(), c.mrec);
        // The fake's own state is checked beside the manager's status, which catches a status that
        // changed without the network being told.
        EXPECT_EQ(max.banner->IsBannerActive(), c.banner);
        EXPECT_EQ(max.mrec->visible, c.mrec);
        // Works in both directions: a banner that was asked for must be at TopLeft, and one that
        // was not must not have been moved there.
        EXPECT_EQ(max.banner->bannerInfo.BannerPosition == BannerPosition::TopLeft, c.banner);
        EXPECT_EQ(max.mrec->bannerInfo.MrecPosition == MRecPosition::CenterRight, c.mrec);

        // Closing the screen with NONE leaves both hidden.
        screen->SetActive(false);
        EXPECT_FALSE(AdsManager::BannerStatus());
        EXPECT_FALSE(AdsManager::MRecStatus());
        EXPECT_FALSE(max.banner->IsBannerActive());
        EXPECT_FALSE(max.mrec->visible);
        engine::Destroy(screen);
        Frames(1);
        // Moves both to a place no row asks for. Without it the TopLeft left by the SimpleBanner
        // row would fail the SqaureBanner row, which expects the banner not to be there.
        AdsManager::RepositionBanner(BannerPosition::Bottom);
        AdsManager::RepositionMRec(MRecPosition::Bottom);
    }
    // Unchecked moments do nothing.
    AdsManager::ShowBanner();
    engine::GameObject* screen = rt->CreateObject("Screen");
    screen->SetActive(false);
    auto* helper = screen->AddComponent<BannerHelperScript>();
    helper->OnEnableCheck = helper->OnDisableCheck = false;
    screen->SetActive(true);
    screen->SetActive(false);
    // With its check on, closing the screen would have hidden the banner, as the loop above shows.
    EXPECT_TRUE(AdsManager::BannerStatus());
}

TEST_F(ServicesTest, TheRewardedButtonFiresItsHandlersOnlyOnAnEarnedReward) {
    StartAds();
    auto* button = rt->CreateObject("ClaimButton")->AddComponent<RewardedAdAdapter>();
    button->PlacementName = "OnShop_Skin";
    int fired = 0;
    button->OnRewardComplete.AddListener([&] { ++fired; });

    // Two refusals follow: offline with an ad ready, then online with none. Together they give two
    // toasts and no call to the network.
    platform::Phone::Current().SetNetworkReachable(false);
    max.rewarded->ready = true;
    button->CallRewardedAd();
    platform::Phone::Current().SetNetworkReachable(true);
    max.rewarded->ready = false;
    button->CallRewardedAd();
    ASSERT_EQ(trace.Of("toast").size(), 2u);
    EXPECT_TRUE(journal.empty());

    max.rewarded->ready = true;
    button->CallRewardedAd();
    EXPECT_EQ(journal, (std::vector<std::string>{"max rewarded show OnShop_Skin"}));
    max.rewarded->Close();  // closed early
    Frames(1);
    EXPECT_EQ(fired, 0);
    max.rewarded->ready = true;
    button->CallRewardedAd();
    max.rewarded->Earn();
    Frames(1);
    EXPECT_EQ(fired, 1);

    // The screen goes away while the ad is up: the reward finds no button and fires nothing.
    max.rewarded->ready = true;
    button->CallRewardedAd();
    // A frame runs between Destroy and Earn so that the destruction has taken effect by the time
    // the reward arrives. The button pointer must not be used from here on.
    engine::Destroy(&button->gameObject());
    Frames(1);
    max.rewarded->Earn();
    Frames(1);
    EXPECT_EQ(fired, 1);
}

TEST_F(ServicesTest, ThePanelIsShownOnlyWhileOffline) {
    Monetization::Runtime::Internet::RegisterInternetPanelTemplate(*rt);
    using Monetization::Runtime::Internet::InternetPanelManager;
    EXPECT_TRUE(MonetizationServices::Internet::IsAvaialble());
    MonetizationServices::Internet::ShowPanelIfRequired();
    Frames(1);
    // No panel may exist after the online call, so the one found at the end can come only from the
    // offline call.
    EXPECT_EQ(InternetPanelManager::panelObject(), nullptr);
    platform::Phone::Current().SetNetworkReachable(false);
    EXPECT_FALSE(MonetizationServices::Internet::IsAvaialble());
    MonetizationServices::Internet::ShowPanelIfRequired();
    Frames(1);
    EXPECT_NE(InternetPanelManager::panelObject(), nullptr);
}

TEST_F(ServicesTest, AdMobRequestsAskForNonPersonalisedAdsOnlyWhenPersonalisedAdsAreRefused) {
    using Monetization::Runtime::Utilities::MonetizationConstants;
    // Compares the whole map, so a default request may carry no extra besides npa. The value is
    // the inverse of the preference: "0" while personalised ads are allowed, "1" once they are
    // refused.
    EXPECT_EQ(MonetizationConstants::CreateAdRequest().extras,
              (std::map<std::string, std::string, std::less<>>{{"npa", "0"}}));
    MonetizationPreferences::PersonalizedAds.Set(false);
    EXPECT_EQ(MonetizationConstants::CreateAdRequest().extras.at("npa"), "1");
    // Switching back shows that the preference is read for each request and not kept from an
    // earlier one.
    MonetizationPreferences::PersonalizedAds.Set(true);
    EXPECT_EQ(MonetizationConstants::CreateAdRequest().extras.at("npa"), "0");
}

}  // namespace
