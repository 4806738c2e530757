// The simulated UMP SDK, the purpose check, the consent consumers and the privacy-options button, each on a
// fresh process and the real frame loop.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/player_prefs.h"
#include "engine/runtime.h"
#include "engine/ui.h"
#include "monetization/core/monetization_preferences.h"
#include "monetization/services/consent_manager.h"
#include "monetization/services/consent_preferences_button.h"
#include "monetization/services/consent_settings.h"
#include "platform/applovin.h"
#include "platform/adjust.h"
#include "platform/device.h"
#include "platform/firebase.h"
#include "platform/phone.h"
#include "platform/ump.h"
#include "tests/support/run_binary.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/trace_recorder.h"

namespace {

using Monetization::Runtime::Configurations::MonetizationPreferences;
using Monetization::Runtime::Consent::ConsentInfo;
using Monetization::Runtime::Consent::ConsentManager;
using Monetization::Runtime::Consent::IConsentSettingsService;
using Monetization::Runtime::Consent::NewAdmobConsent;
namespace ump = platform::ump;

// Drives the simulated consent SDK from update through form load to form show, then follows the
// stored answer into the purpose check and on to the flags handed to the ad and analytics SDKs. A
// case sets the phone's profile, starts an SDK call and advances the frame loop past the
// configured delay before it looks at the result. The profile, the shared preferences and the
// trace are state shared within one process, so tables that depend on a clean start call Restart
// for each row. Callbacks write to the test's locals, which therefore have to stay alive while the
// frames run.
class ConsentTest : public shiftrace::testing::TracedEngineTest {
protected:
    // A fresh process for the next case of a table.
    void Restart() {
        // The SDK answers on a thread of its own, so it is stopped before the engine is replaced;
        // a late answer must not run against a runtime that is going away.
        platform::Device().sdk.Shutdown();
        Relaunch();
    }
    void TearDown() override {
        // Same order as in Restart: the SDK's thread ends first, then the engine it reports to.
        platform::Device().sdk.Shutdown();
        EngineTest::TearDown();
    }
    // Returns a reference looked up on each call, so a write such as Ump().latency = 0.5 changes
    // the live profile and no copy goes stale across a Restart.
    platform::UmpProfile& Ump() { return platform::Device().profile.ump; }
};

// ---- the simulated SDK ----

// Like the real SDK, an answered form is remembered on the phone: the next launch starts from the obtained
// consent and its update does not ask again, even where a form would be required.
TEST_F(ConsentTest, AnsweredConsentCarriesOverToTheNextLaunch) {
    // Declared outside the loop so that both launches share one storage directory; the second
    // launch can only start from Obtained because the first one wrote there.
    shiftrace::testing::TempDir dir;
    for (int launch = 0; launch < 2; ++launch) {
        SCOPED_TRACE(launch);
        Restart();
        // Starting the phone on the same directory comes after Restart, so the process is new
        // while the stored data is old.
        ASSERT_NO_FATAL_FAILURE(platform::Phone::Start({dir.path(), 1}));
        // Both launches get the same profile, one that asks for a form. The different outcome on
        // launch 1 therefore comes from the remembered answer alone.
        Ump().canRequestAds = false;
        Ump().latency = 0.1;
        Ump().answerAfter = 0.5;
        // Checked before Update: the remembered status is there from the start and does not wait
        // for the SDK's answer.
        EXPECT_EQ(ump::ConsentInformation::GetConsentStatus(),
                  launch == 0 ? ump::ConsentStatus::Unknown : ump::ConsentStatus::Obtained);
        ump::ConsentInformation::Update({}, {});
        RunFor(0.2);
        if (launch == 1) {
            EXPECT_TRUE(ump::ConsentInformation::CanRequestAds());
            EXPECT_EQ(ump::ConsentInformation::GetConsentStatus(), ump::ConsentStatus::Obtained);
            continue;
        }
        EXPECT_EQ(ump::ConsentInformation::GetConsentStatus(), ump::ConsentStatus::Required);
        // The callback hands the form over here, so that it outlives the callback and can be shown
        // later from the test.
        std::shared_ptr<ump::ConsentForm> form;
        ump::ConsentForm::Load([&](std::shared_ptr<ump::ConsentForm> f, std::optional<ump::FormError>) { form = f; });
        RunFor(0.2);
        ASSERT_TRUE(form);
        form->Show({});
        // Nobody taps, so the form answers itself after 0.5 seconds, well inside this second.
        RunFor(1);
        EXPECT_TRUE(ump::ConsentInformation::CanRequestAds());
    }
}

TEST_F(ConsentTest, UpdateAnswersOnTheSdkThreadAfterTheLatencyWithTheProfilesError) {
    struct Case {
        // No value means the update succeeds.
        std::optional<std::string> error;
        bool canRequestAds;
    };
    for (const Case& c : {Case{std::nullopt, true}, Case{std::nullopt, false}, Case{"Network error", true}}) {
        Restart();
        Ump().latency = 0.5;
        Ump().updateError = c.error;
        Ump().canRequestAds = c.canRequestAds;
        // Two layers keep "not answered yet" apart from "answered without an error": the outer
        // optional is filled when the callback runs, the inner one only if there was an error.
        // After a successful update, answer is set and answer->has_value() is false.
        std::optional<std::optional<ump::FormError>> answer;
        std::thread::id answeredOn;
        double answeredAt = -1;
        ump::ConsentInformation::Update({}, [&](std::optional<ump::FormError> e) {
            answer = e;
            answeredOn = std::this_thread::get_id();
            answeredAt = rt->time().unscaledTime;
        });
        // The two runs bracket the 0.5 second latency: at 0.4 there must be no answer, at 0.6
        // there must be one.
        RunFor(0.4);
        EXPECT_FALSE(answer);
        RunFor(0.2);
        ASSERT_TRUE(answer);
        // The test's own thread runs the frames, so a different id shows that the callback was not
        // called from the frame loop.
        EXPECT_NE(answeredOn, std::this_thread::get_id());
        // Update was called straight after Restart, when the clock was still at the start, so the
        // time of the answer equals the latency, give or take one frame at 60 per second.
        EXPECT_NEAR(answeredAt, 0.5, 1.0 / 60);
        EXPECT_EQ(answer->has_value(), c.error.has_value());
        if (c.error) {
            // A failed update leaves the status Unknown even though this row's profile allows ads;
            // the profile's permission counts only after a successful update.
            EXPECT_EQ((*answer)->message, *c.error);
            EXPECT_EQ(ump::ConsentInformation::GetConsentStatus(), ump::ConsentStatus::Unknown);
        } else {
            EXPECT_EQ(ump::ConsentInformation::CanRequestAds(), c.canRequestAds);
        }
    }
}

TEST_F(ConsentTest, OfflineTheUpdateFailsWithTheInternetErrorAndAHangingOneAnswersLate) {
    Ump().latency = 0.5;
    platform::Phone::Current().SetNetworkReachable(false);
    std::optional<std::optional<ump::FormError>> answer;
    ump::ConsentInformation::Update({}, [&](std::optional<ump::FormError> e) { answer = e; });
    // The failure is expected within the ordinary latency of 0.5 seconds, not at once.
    RunFor(0.6);
    ASSERT_TRUE(answer && answer->has_value());
    EXPECT_EQ((*answer)->errorCode, 2);
    EXPECT_EQ(ump::ConsentInformation::GetConsentStatus(), ump::ConsentStatus::Unknown);

    // Back online the next update goes through; one that hangs answers after latency + updateHang.
    platform::Phone::Current().SetNetworkReachable(true);
    Ump().updateHang = 90;
    // Clears the first failure, so that it cannot be taken for the answer to the second update.
    answer.reset();
    ump::ConsentInformation::Update({}, [&](std::optional<ump::FormError> e) { answer = e; });
    // The answer is due at 0.5 + 90 = 90.5 seconds: none at 90.4, present at 90.6.
    RunFor(90.4);
    EXPECT_FALSE(answer);
    RunFor(0.2);
    ASSERT_TRUE(answer);
    // A hang only delays the answer; it still arrives as a success and permits ads.
    EXPECT_FALSE(answer->has_value());
    EXPECT_TRUE(ump::ConsentInformation::CanRequestAds());
    // The trace must name both disturbances once each and in the order they happened.
    std::vector<std::string> faults;
    for (const auto& r : trace.Of("fault")) faults.push_back(r["fault"].get<std::string>());
    EXPECT_EQ(faults, (std::vector<std::string>{"offline", "update-hang"}));
}

TEST_F(ConsentTest, ConsentFormIsAScreenThatClosesAfterItsTimeOrATapAndLeavesTheTcfValues) {
    for (bool tap : {false, true}) {
        SCOPED_TRACE(tap ? "tap" : "time");
        Restart();
        // Without permission to request ads the update ends with a form to answer, which this test
        // needs in both passes.
        Ump().canRequestAds = false;
        Ump().latency = 0.1;
        Ump().answerAfter = 3;
        // Purpose 2 is refused, so the string is not uniform and the comparison below shows that
        // it is stored character by character.
        Ump().purposeConsents = "1011111111";
        Ump().gdprApplies = 1;
        ump::ConsentInformation::Update({}, {});
        RunFor(0.2);
        EXPECT_FALSE(ump::ConsentInformation::CanRequestAds());
        std::shared_ptr<ump::ConsentForm> form;
        ump::ConsentForm::Load([&](std::shared_ptr<ump::ConsentForm> f, std::optional<ump::FormError> e) {
            EXPECT_FALSE(e);
            form = std::move(f);
        });
        RunFor(0.2);
        ASSERT_TRUE(form);
        // A counter rather than a flag, so that a form reporting its dismissal twice would fail
        // the test.
        int dismissed = 0;
        form->Show([&](std::optional<ump::FormError> e) {
            EXPECT_FALSE(e);
            ++dismissed;
        });
        // The form needs a frame to come up before its button and canvas can be found.
        Frames(1);
        ASSERT_TRUE(ump::FormVisible());
        auto buttons = engine::UI::FindButtons(ump::kFormButtonHandler);
        ASSERT_EQ(buttons.size(), 1u);
        // It covers everything the game draws.
        std::vector<engine::Canvas*> canvases;
        engine::UI::RootCanvases(canvases);
        // Looks at the last canvas in the list, so it relies on RootCanvases putting the topmost
        // one at the end.
        EXPECT_EQ(canvases.back()->sortingOrder, ump::kFormSortingOrder);
        // Nothing may be written while the form is still open; the values belong to the answer.
        EXPECT_TRUE(trace.Of("prefs").empty());
        if (tap) {
            // The tap comes long before the 3 seconds are over, so in this pass only the tap can
            // have closed the form.
            ASSERT_TRUE(buttons.front().button->Click());
        } else {
            // With the frame already run, 2.5 seconds is still short of answerAfter = 3; the
            // further 0.6 takes it past that.
            RunFor(2.5);
            EXPECT_TRUE(ump::FormVisible());
            RunFor(0.6);
        }
        // Gives the closing form time to disappear and to deliver its dismissal callback.
        Frames(2);
        EXPECT_FALSE(ump::FormVisible());
        EXPECT_EQ(dismissed, 1);
        auto& prefs = platform::Phone::Current().defaultSharedPreferences();
        EXPECT_EQ(prefs.GetString(ump::kPurposeConsentsKey), "1011111111");
        EXPECT_EQ(prefs.GetInt(ump::kGdprAppliesKey), 1);
        // The whole TCF v2.2 record (17 values and 11 empty publisher restrictions) and the SDK's own flag.
        EXPECT_EQ(trace.Of("prefs").size(), 29u);
        EXPECT_EQ(prefs.GetInt(ump::kConsentObtainedKey), 1);
        EXPECT_TRUE(ump::ConsentInformation::CanRequestAds());
        // A form shows once.
        std::optional<ump::FormError> again;
        // The second Show on the same object reports an error through its callback instead of
        // bringing the form back.
        form->Show([&](std::optional<ump::FormError> e) { again = e; });
        Frames(1);
        ASSERT_TRUE(again);
        EXPECT_FALSE(ump::FormVisible());
    }
}

TEST_F(ConsentTest, LoadFailsWithTheProfilesErrorOrBeforeAnyUpdate) {
    std::optional<ump::FormError> error;
    // Resets the error first, so that each call sees only its own result, and checks that a failed
    // load never comes with a form. The half second covers the load's delay.
    auto load = [&] {
        error.reset();
        ump::ConsentForm::Load([&](std::shared_ptr<ump::ConsentForm> f, std::optional<ump::FormError> e) {
            EXPECT_FALSE(f);
            error = e;
        });
        RunFor(0.5);
    };
    // No update has run in this process, so the load is refused for that reason before the
    // profile's own error matters.
    load();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "Consent information has not been updated.");
    // This error belongs to the load only: the update that follows goes through, and the second
    // load then fails with this text.
    Ump().formLoadError = "No available form";
    ump::ConsentInformation::Update({}, {});
    RunFor(0.5);
    load();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "No available form");
}

TEST_F(ConsentTest, DebugGeographyAppliesOnlyToTestDevicesAndDecidesTheRegion) {
    struct Case {
        const char* name;
        ump::DebugGeography geography;
        std::vector<std::string> ids;
        bool required;
        // The value expected under the GDPR key once the form has been answered.
        int gdprWritten;
    };
    // Computed once, before the loop restarts the process; the second row matches only because the
    // phone keeps its advertising id across Restart.
    const std::string own = ump::HashedDeviceId(platform::Phone::Current().advertisingId());
    const Case cases[] = {
        {"EEA on the emulator", ump::DebugGeography::EEA, {"EMULATOR"}, true, 1},
        {"EEA on this phone by its hashed id", ump::DebugGeography::EEA, {own}, true, 1},
        {"EEA on another phone", ump::DebugGeography::EEA, {"0123456789ABCDEF0123456789ABCDEF"}, false, 0},
        {"Other on the emulator", ump::DebugGeography::Other, {"EMULATOR"}, false, 0},
    };
    EXPECT_EQ(own.size(), 32u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        // The profile describes a phone outside the region that needs no form, so a Required
        // status or a written 1 can only come from the debug geography.
        Ump().canRequestAds = true;
        Ump().gdprApplies = 0;
        Ump().answerAfter = 0.5;
        ump::ConsentRequestParameters request;
        // Geography and ids travel together: the first two rows take effect because an id matches
        // this device, while the third has the same geography and changes nothing.
        request.debugSettings = ump::ConsentDebugSettings{c.geography, c.ids};
        ump::ConsentInformation::Update(request, {});
        RunFor(0.5);
        EXPECT_EQ(ump::ConsentInformation::GetConsentStatus() == ump::ConsentStatus::Required, c.required);
        std::shared_ptr<ump::ConsentForm> form;
        // A form is loaded and shown even in rows that do not require it, because the GDPR value
        // is written when the form is answered.
        ump::ConsentForm::Load([&](std::shared_ptr<ump::ConsentForm> f, std::optional<ump::FormError>) { form = f; });
        RunFor(0.5);
        ASSERT_TRUE(form);
        form->Show({});
        RunFor(1);
        EXPECT_EQ(platform::Phone::Current().defaultSharedPreferences().GetInt(ump::kGdprAppliesKey), c.gdprWritten);
    }
}

// ---- the driver's request and the purpose check ----

TEST_F(ConsentTest, RequestCarriesDebugSettingsOnlyWhenAGeographyIsConfigured) {
    using Geo = Monetization::Runtime::Consent::ConsentConfiguration::DebugGeography;
    struct Case {
        Geo configured;
        // No value means the request must carry no debug settings at all, not settings with a
        // neutral geography.
        std::optional<ump::DebugGeography> sent;
    };
    for (const Case& c : {Case{Geo::Disabled, std::nullopt}, Case{Geo::GDPR, ump::DebugGeography::EEA},
                          Case{Geo::Other, ump::DebugGeography::Other}}) {
        Restart();
        Monetization::Runtime::Consent::ConsentConfiguration settings;
        settings.Geography = c.configured;
        // The ids are filled in for every row, Disabled included, so the geography alone decides
        // whether debug settings are sent.
        settings.DeviceIds = {"EMULATOR", "AAAABBBBCCCCDDDDEEEEFFFF00001111"};
        NewAdmobConsent driver;
        driver.Initialize(settings, Monetization::Runtime::Consent::UMPCallback{});
        // Read without running a frame: Initialize has already issued the update request by the
        // time it returns.
        auto request = ump::ConsentInformation::LastRequest();
        ASSERT_TRUE(request);
        ASSERT_EQ(request->debugSettings.has_value(), c.sent.has_value());
        if (c.sent) {
            EXPECT_FALSE(request->tagForUnderAgeOfConsent);
            EXPECT_EQ(request->debugSettings->geography, *c.sent);
            EXPECT_EQ(request->debugSettings->testDeviceHashedIds, settings.DeviceIds);
        }
    }
}

TEST_F(ConsentTest, PurposeCheckNeedsPurposesOneToFourSevenNineAndTen) {
    struct Case {
        // No value removes the key, which is a different case from storing an empty string.
        std::optional<std::string> purposes;
        int gdprApplies;
        // Character n of the string, counted from 1, is purpose n. In "1111011011" the zeros stand
        // at 5 and 8, so the needed purposes 1 to 4, 7, 9 and 10 are all granted. Nine ones fail
        // because there is no tenth character to read.
        bool personalized;
        // Follows gdprApplies alone: the empty string with gdprApplies = 1 still gives true.
        bool europe;
    };
    const Case cases[] = {
        {"1111111111", 0, true, false},
        {"1111011011", 1, true, true},       // purposes 5 and 8 refused: not needed
        {"1111110111", 0, false, false},     // purpose 7 refused
        {"0111111111", 0, false, false},     // purpose 1 refused
        {"1111111110", 0, false, false},     // purpose 10 refused
        {"111111111", 0, false, false},      // nine characters
        {"", 1, false, true},
        {std::nullopt, 0, false, false},
        {"11111111111111", 0, true, false},  // longer strings: only the first ten count
    };
    auto& prefs = platform::Phone::Current().defaultSharedPreferences();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.purposes.value_or("<absent>"));
        auto edit = prefs.Edit();
        if (c.purposes)
            edit.PutString(ump::kPurposeConsentsKey, *c.purposes);
        else
            edit.Remove(ump::kPurposeConsentsKey);
        // Committed before the check runs, since UpdateAdServingMode takes its input from these
        // stored values.
        edit.PutInt(ump::kGdprAppliesKey, c.gdprApplies).Commit();
        // Both flags start as the opposite of what is expected, so a check that forgot to write
        // one of them would fail instead of passing on an old value.
        MonetizationPreferences::PersonalizedAds.Set(!c.personalized);
        MonetizationPreferences::ConsentEuropeanArea.Set(!c.europe);
        NewAdmobConsent::UpdateAdServingMode();
        EXPECT_EQ(MonetizationPreferences::PersonalizedAds.Get(), c.personalized);
        EXPECT_EQ(MonetizationPreferences::ConsentEuropeanArea.Get(), c.europe);
        // Built from the two flags just stored, so this also proves that the services are told the
        // same as the preferences say.
        const ConsentInfo info = ConsentManager::CreateConsentInfo();
        EXPECT_EQ(info.IsPersonalized, c.personalized);
        EXPECT_EQ(info.IsEuropeArea, c.europe);
    }
    // Only the second row has this pair of values, so one line means the check logs its input once
    // per run.
    EXPECT_EQ(trace.CountLogs("[UMP] PurposeConsents = 1111011011, gdprApplies = 1"), 1u);
}

// ---- consumers ----

struct Recorder final : IConsentSettingsService {
    // Not owned. The manager shares ownership of the Recorder, so the vector has to live until
    // Dispose lets the service go.
    std::vector<std::pair<bool, bool>>* seen;
    explicit Recorder(std::vector<std::pair<bool, bool>>* s) : seen(s) {}
    // Each pair is (Europe, personalized), in that order; the expected lists below rely on it.
    void ApplySettings(const ConsentInfo& i) override { seen->emplace_back(i.IsEuropeArea, i.IsPersonalized); }
};

TEST_F(ConsentTest, ServicesGetTheCurrentFlagsWhenTheyRegisterAndOnEveryUpdateUntilDisposed) {
    std::vector<std::pair<bool, bool>> first, late;
    ConsentManager::AddAndUpdateConsentService(std::make_shared<Recorder>(&first));
    EXPECT_EQ(first, (std::vector<std::pair<bool, bool>>{{false, true}}));  // stored defaults
    MonetizationPreferences::ConsentEuropeanArea.Set(true);
    MonetizationPreferences::PersonalizedAds.Set(false);
    ConsentManager::UpdateAllServices();
    // Registering a later service updates that one only: first still holds two entries afterwards,
    // while late starts with the current flags and never sees the defaults.
    ConsentManager::AddAndUpdateConsentService(std::make_shared<Recorder>(&late));
    EXPECT_EQ(first, (std::vector<std::pair<bool, bool>>{{false, true}, {true, false}}));
    EXPECT_EQ(late, (std::vector<std::pair<bool, bool>>{{true, false}}));
    ConsentManager::Dispose();
    // With the list emptied the update reaches nobody, so first stays at two entries.
    ConsentManager::UpdateAllServices();
    EXPECT_EQ(first.size(), 2u);
    EXPECT_TRUE(ConsentManager::ConsentServices().empty());
}

TEST_F(ConsentTest, ConsumersHandTheFlagsToTheirSdks) {
    platform::AdjustConfig config;
    config.appToken = "abc123def456";
    // Brought up once for both passes; without a running Adjust the rest would tell nothing, hence
    // the ASSERT.
    ASSERT_TRUE(platform::Adjust::Current().InitSdk(config));
    // Firebase takes consent once its dependencies are known to be there.
    (void)platform::firebase::FirebaseApp::CheckAndFixDependenciesAsync();
    RunFor(0.5);
    // The two flags differ in each pass, so a consumer that mixed them up would be caught.
    for (ConsentInfo info : {ConsentInfo{false, true}, ConsentInfo{true, false}}) {
        // Restarts the count, so that the indexes and log counts below belong to this pass alone.
        trace.Clear();
        // The order of these three calls fixes the indexes: Adjust gives entry 0, AppLovin entries
        // 1 and 2, Firebase entry 3.
        Monetization::Runtime::Consent::AdjustConsentSettings().ApplySettings(info);
        Monetization::Runtime::Consent::ApplovinConsentSettings().ApplySettings(info);
        Monetization::Runtime::Consent::FirebaseConsentSettings().ApplySettings(info);
        auto consent = trace.Of("consent");
        ASSERT_EQ(consent.size(), 4u);
        const char* personalized = info.IsPersonalized ? "1" : "0";
        const auto& dma = consent[0]["granularOptions"]["google_dma"];
        EXPECT_EQ(consent[0]["service"], "Adjust");
        EXPECT_TRUE(consent[0]["enabled"].is_null());
        // Adjust takes these options as the strings "1" and "0", not as booleans.
        EXPECT_EQ(dma["eea"], info.IsEuropeArea ? "1" : "0");
        EXPECT_EQ(dma["ad_personalization"], personalized);
        EXPECT_EQ(dma["ad_user_data"], personalized);
        // The AppLovin SDK takes its two flags by two calls.
        EXPECT_EQ(consent[1]["service"], "AppLovin");
        // The inverse of the personalization flag: personalized ads allowed means doNotSell is
        // false.
        EXPECT_EQ(consent[1]["doNotSell"], !info.IsPersonalized);
        EXPECT_EQ(consent[2]["service"], "AppLovin");
        EXPECT_EQ(consent[2]["hasUserConsent"], info.IsPersonalized);
        EXPECT_TRUE(platform::applovin::MaxSdk::IsUserConsentSet());
        EXPECT_EQ(platform::applovin::MaxSdk::HasUserConsent(), info.IsPersonalized);
        EXPECT_EQ(consent[3]["service"], "Firebase");
        using platform::firebase::ConsentStatus;
        using platform::firebase::ConsentType;
        using platform::firebase::FirebaseAnalytics;
        const ConsentStatus s = info.IsPersonalized ? ConsentStatus::Granted : ConsentStatus::Denied;
        // The two storage kinds stay granted in both passes; only user data and personalization
        // follow the player's choice.
        EXPECT_EQ(FirebaseAnalytics::Consent(ConsentType::AnalyticsStorage), ConsentStatus::Granted);
        EXPECT_EQ(FirebaseAnalytics::Consent(ConsentType::AdStorage), ConsentStatus::Granted);
        EXPECT_EQ(FirebaseAnalytics::Consent(ConsentType::AdUserData), s);
        EXPECT_EQ(FirebaseAnalytics::Consent(ConsentType::AdPersonalization), s);
        const std::string tf = info.IsPersonalized ? "True" : "False";
        EXPECT_EQ(trace.CountLogs("[Applovin] HasUserConsent : " + tf), 1u);
        EXPECT_EQ(trace.CountLogs("[Applovin] DoNotSell : " + std::string(info.IsPersonalized ? "False" : "True")), 1u);
        EXPECT_EQ(trace.CountLogs(std::string("[Firebase] Consent Status: ") + (info.IsPersonalized ? "Granted" : "Denied")), 1u);
        EXPECT_EQ(trace.CountLogs("[Adjust] Consent Updated!"), 1u);
    }
}

// ---- privacy options ----

TEST_F(ConsentTest, PrivacyOptionsButtonShowsWhenRequiredAndIgnoresTapsWhileLoading) {
    for (bool required : {false, true}) {
        SCOPED_TRACE(required ? "required" : "not required");
        Restart();
        Ump().privacyOptionsRequired = required;
        Ump().latency = 0.3;
        Ump().answerAfter = 1;
        // Every purpose is refused, so an answered form must turn PersonalizedAds off, while a
        // form that never appeared leaves the default of true.
        Ump().purposeConsents = "0000000000";
        ump::ConsentInformation::Update({}, {});
        // Lets the update finish (latency 0.3) before the button exists, so the button's first
        // frame already knows whether privacy options are required.
        RunFor(0.5);

        engine::GameObject* parent = rt->CreateObject("PrivacyButtonParent");
        engine::GameObject* go = rt->CreateObject("PrivacyButton", &parent->transform());
        auto* button = go->AddComponent<Monetization::Runtime::Consent::ConsentPreferencesButton>();
        // Set before the first frame, in which the button shows or hides this parent.
        button->buttonParent = parent;
        Frames(1);
        EXPECT_EQ(parent->activeSelf(), required);

        // Called directly rather than by a tap, so the pass with the hidden parent can also
        // exercise the refusal.
        button->OpenSettings();
        button->OpenSettings();  // still loading
        EXPECT_TRUE(button->isLoading);
        // One toast for two calls shows that the second was dropped.
        EXPECT_EQ(trace.Of("toast").size(), 1u);
        EXPECT_EQ(trace.Of("toast")[0]["text"], "Loading Consent!");
        // Past the 0.3 second load but well before the form answers itself, so a required form
        // must be on screen now.
        RunFor(0.4);
        EXPECT_EQ(ump::FormVisible(), required);
        // In total 1.6 seconds have passed since the call, more than the 0.3 for loading plus 1
        // for the answer.
        RunFor(1.2);
        EXPECT_FALSE(button->isLoading);
        EXPECT_FALSE(ump::FormVisible());
        if (required) {
            // Answered: the purpose check ran with the new values.
            EXPECT_FALSE(MonetizationPreferences::PersonalizedAds.Get());
            EXPECT_EQ(trace.CountLogs("Failed to show privacy options"), 0u);
        } else {
            EXPECT_TRUE(MonetizationPreferences::PersonalizedAds.Get());
            EXPECT_EQ(trace.CountLogs("[UMP] Failed to show privacy options with error : Privacy options form is not required."),
                      1u);
        }
        // The button can be tapped again.
        button->OpenSettings();
        EXPECT_EQ(trace.Of("toast").size(), 2u);
    }
}

}  // namespace
