// Where the start-up and the host hand over to the ads: ads start right after analytics on the first consent
// result, every return to the foreground asks for an app-open ad, the privacy page extends the app-open
// pause, and the host's end disposes the ads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime.h"
#include "monetization/ads/ads_manager.h"
#include "monetization/core/monetization_host.h"
#include "monetization/core/monetization_initialize_on_load.h"
#include "monetization/core/monetization_preferences.h"
#include "monetization/core/monetization_services.h"
#include "monetization/services/consent_manager.h"
#include "platform/device.h"
#include "platform/phone.h"
#include "tests/monetization/ads/fake_ad_network.h"
#include "tests/support/trace_recorder.h"

namespace {

using namespace shiftrace::testing::ads;
using Monetization::Runtime::MonetizationHost;
using Monetization::Runtime::MonetizationInitializeOnLoad;
using Monetization::Runtime::MonetizationServices;
using Monetization::Runtime::Configurations::MonetizationPreferences;
using Monetization::Runtime::Consent::UMPResult;
using Monetization::Runtime::Consent::UMPStatus;

// Fixture that puts fakes behind the ads manager for each test. The factory keeps references to
// max, admob and journal, so these have to outlive any start of the ads.
class AdsWiringTest : public shiftrace::testing::TracedEngineTest {
protected:
    void SetUp() override {
        TracedEngineTest::SetUp();
        UseFakeNetworks(max, admob, journal);
        MonetizationInitializeOnLoad::Activate();
    }
    void TearDown() override {
        platform::Device().sdk.Shutdown();
        EngineTest::TearDown();
    }
    // Position of the first native log line containing text, or the number of lines when there is
    // none. A missing line therefore sorts after any line that was found.
    std::size_t IndexOf(const std::string& text) const {
        const auto lines = trace.NativeLines();
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos) return i;
        return lines.size();
    }

    Journal journal;
    FakeNetwork max, admob;
};

TEST_F(AdsWiringTest, TheFirstConsentResultStartsAnalyticsThenAdsAndLaterOnesStartNothing) {
    MonetizationInitializeOnLoad::OnComplete(UMPResult{UMPStatus::HasConsent, "OK"});
    EXPECT_TRUE(AdsManager::IsInitialized());
    const std::size_t analytics = IndexOf("[SDK] Initializing Analytics Manager...");
    const std::size_t ads = IndexOf("[SDK] Added action 'Initializing Ads'");
    // Checked first, because a missing ads line would come back as the line count and let the
    // order check below pass. A missing analytics line needs no such guard: it gives the count
    // itself, which is not below ads.
    ASSERT_LT(ads, trace.NativeLines().size());
    EXPECT_LT(analytics, ads);
    MonetizationInitializeOnLoad::OnComplete(UMPResult{UMPStatus::ShowSuccess, "OK"});
    // The start of the ads is a delayed action, so time has to pass before the factory runs and
    // max.service is filled in.
    RunFor(2.5);
    EXPECT_EQ(trace.CountLogs("Added action 'Initializing Ads'"), 1u);
    EXPECT_EQ(trace.CountLogs("Ads already initialized."), 0u);
    ASSERT_NE(max.service, nullptr);
    EXPECT_EQ(max.service->starts, 1);
}

TEST_F(AdsWiringTest, EveryReturnToTheForegroundAsksForAnAppOpenAd) {
    rt->CreateObject("MonetizationObject")->AddComponent<MonetizationHost>();
    auto& phone = platform::Phone::Current();
    // Before consent and before the networks: the line, and nothing shown.
    phone.SetForeground(false);
    Frames(1);
    phone.SetForeground(true);
    Frames(2);
    // If only the consent line were missing, this comparison would still hold; the count below
    // catches that case.
    EXPECT_LT(IndexOf("[Admob] AppStateChanged: Foreground"),
              IndexOf("[SDK] Cannot show appopen ad because user consent is not received!"));
    EXPECT_EQ(trace.CountLogs("Cannot show appopen ad"), 1u) << "a background change asks for nothing";

    MonetizationPreferences::HasUserConsent_UMP.Set(true);
    AdsManager::Initialize();
    RunFor(2.1);
    max.service->ReportReady();
    RunFor(9);  // past the launch pause
    // Set directly, because Loaded() would also queue the show-on-load step, which notes
    // "on_first_load" when armed.
    max.appOpen->ready = true;
    for (int i = 0; i < 2; ++i) {
        phone.SetForeground(false);
        Frames(1);
        phone.SetForeground(true);
        Frames(2);
        // Needed before the next round: HasAppOpen answers false for as long as the shown ad
        // counts as visible.
        max.appOpen->Close();
        RunFor(11);
        // ShowAppOpen cleared the flag, so the next return needs a new ad.
        max.appOpen->ready = true;
    }
    // The exact match also shows that admob's unit stayed out: two returns, two shows, both by
    // max.
    EXPECT_EQ(journal,
              (std::vector<std::string>{"max appopen show on_app_pause", "max appopen show on_app_pause"}));
}

TEST_F(AdsWiringTest, ThePrivacyPageExtendsTheAppOpenPauseBeforeItOpens) {
    RunFor(30);
    MonetizationServices::SDK::VisitPrivacyPolicy();
    // The timer is a point in game time, not a remaining duration: about 30 s in, it reads about
    // 40.
    EXPECT_FLOAT_EQ(AdsManager::AppOpenTimer(), static_cast<float>(rt->time().time + 10));
    EXPECT_EQ(trace.Of("url").size(), 1u);
}

TEST_F(AdsWiringTest, TheHostsEndDisposesTheAds) {
    engine::GameObject* go = rt->CreateObject("MonetizationObject");
    go->AddComponent<MonetizationHost>();
    // IsInitialized turns true at once, before the delayed start has run, so the host's end is
    // tested with that start still pending.
    AdsManager::Initialize();
    ASSERT_TRUE(AdsManager::IsInitialized());
    engine::Destroy(go);
    Frames(1);
    EXPECT_FALSE(AdsManager::IsInitialized());
}

}  // namespace
