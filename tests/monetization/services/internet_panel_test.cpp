// The connectivity watcher and the no-internet panel, driven by the SDK host on the real frame loop.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/audio.h"
#include "engine/resources.h"
#include "engine/runtime.h"
#include "engine/ui.h"
#include "monetization/core/monetization_host.h"
#include "monetization/services/analytics_manager.h"
#include "monetization/services/internet_panel_manager.h"
#include "monetization/services/internet_panel_object.h"
#include "monetization/services/remote_config_manager.h"
#include "platform/android.h"
#include "platform/device.h"
#include "platform/phone.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/run_binary.h"
#include "tests/support/trace_recorder.h"

namespace {

using Monetization::Runtime::MonetizationHost;
using Monetization::Runtime::Internet::InternetPanelManager;
using Monetization::Runtime::RemoteConfig::RemoteConfigManager;

// Each test sets the phone's network state, advances the frame loop by a chosen time, and then
// reads the panel pointer, the clock and the traced events. The panel is reached through static
// calls on InternetPanelManager, so it has to be cleared between tests by shutting the SDK down.
class InternetPanelTest : public shiftrace::testing::TracedEngineTest {
protected:
    void SetUp() override {
        TracedEngineTest::SetUp();
        // The template is registered on this particular runtime, so a test that replaces rt has to
        // register it again before a panel can be expected.
        Monetization::Runtime::Internet::RegisterInternetPanelTemplate(*rt);
        Monetization::Runtime::Analytics::AnalyticsManager::Create();
    }
    void TearDown() override {
        platform::Device().sdk.Shutdown();
        EngineTest::TearDown();
    }
    MonetizationHost* StartHost() {
        engine::GameObject* go = rt->CreateObject("MonetizationObject");
        return go->AddComponent<MonetizationHost>();
    }
    void Net(bool on) { platform::Phone::Current().SetNetworkReachable(on); }
    bool PanelUp() const { return InternetPanelManager::panelObject() != nullptr; }
    // "InternetPopup" values sent with the "Monetization" event, as AppMetrica received them.
    std::vector<std::string> Popups() const {
        std::vector<std::string> out;
        // The "json" field holds JSON as text and needs a second parse. Events without an
        // "InternetPopup" key are dropped, and trace order is kept, so a comparison with {"Show",
        // "Hide"} also checks which came first.
        for (const auto& r : trace.Named("analytics", "Monetization")) {
            if (!r.contains("json")) continue;
            auto j = nlohmann::json::parse(r["json"].get<std::string>());
            if (j.contains("InternetPopup")) out.push_back(j["InternetPopup"]);
        }
        return out;
    }
    bool Tap(std::string_view handler) {
        auto targets = engine::UI::FindButtons(handler);
        // With several matches the first one is clicked. No match gives false instead of a failure
        // here, so callers wrap the call in ASSERT_TRUE.
        return !targets.empty() && targets.front().button->Click();
    }
};

TEST_F(InternetPanelTest, WatcherShowsThePanelWithinASecondOfGoingOfflineAndRemovesItWhenOnlineAgain) {
    MonetizationHost* host = StartHost();
    // 1.9 s and then 0.2 s more bracket the two-second mark: the watcher must be absent at 1.9 s
    // and present at 2.1 s.
    RunFor(1.9);
    EXPECT_TRUE(host->tickables.empty());
    RunFor(0.2);
    ASSERT_EQ(host->tickables.size(), 1u);

    // A scale other than 1 is needed here, otherwise the check after closing could not tell a
    // reset to 1 from a return to the earlier value.
    rt->SetTimeScale(0.5);
    Net(false);
    RunFor(1.1);
    ASSERT_TRUE(PanelUp());
    EXPECT_DOUBLE_EQ(rt->time().timeScale, 0.0);
    EXPECT_TRUE(engine::AudioListener::pause());
    EXPECT_EQ(Popups(), (std::vector<std::string>{"Show"}));
    EXPECT_FALSE(engine::UI::FindButtons("PanelRetryButton").empty());
    EXPECT_FALSE(engine::UI::FindButtons("ShowToast").empty());

    // Game time stands still while it is up.
    const double gameTime = rt->time().time;
    // The loop goes on running frames at time scale 0, so the watcher's checks cannot depend on
    // scaled time. If they did, the panel would never notice the network's return.
    RunFor(2);
    EXPECT_DOUBLE_EQ(rt->time().time, gameTime);
    EXPECT_TRUE(PanelUp());
    Net(true);
    RunFor(1.1);
    EXPECT_FALSE(PanelUp());
    RunFor(0.1);
    // Restored to 1, not to the 0.5 in force before.
    EXPECT_DOUBLE_EQ(rt->time().timeScale, 1.0);
    EXPECT_FALSE(engine::AudioListener::pause());
    EXPECT_EQ(Popups(), (std::vector<std::string>{"Show", "Hide"}));
    EXPECT_TRUE(engine::UI::FindButtons("PanelRetryButton").empty());
}

TEST_F(InternetPanelTest, AnOutageShorterThanTheCheckIntervalShowsNothing) {
    StartHost();
    RunFor(2.1);  // watcher created and its first check done
    RunFor(0.2);
    // The outage runs from about 2.3 s to 2.6 s after the start, between the check at about 2 s
    // and the next one a second later. The 3 s that follow would reveal a late reaction.
    Net(false);
    RunFor(0.3);
    Net(true);
    RunFor(3);
    EXPECT_FALSE(PanelUp());
    EXPECT_TRUE(Popups().empty());
}

TEST_F(InternetPanelTest, RetryKeepsThePanelWhileOfflineAndRemovesItAsSoonAsTheNetworkIsBack) {
    Net(false);
    StartHost();
    RunFor(2.2);
    ASSERT_TRUE(PanelUp());
    ASSERT_TRUE(Tap("PanelRetryButton"));
    Frames(1);
    EXPECT_TRUE(PanelUp());
    // Without this offset a regular check could fall together with the tap, and the removal would
    // not prove that the button did it.
    RunFor(0.5);  // mid-way between two checks
    Net(true);
    ASSERT_TRUE(Tap("PanelRetryButton"));
    // No frame is run between the tap and this check: the panel pointer is cleared inside the
    // click itself. The time scale is looked at one frame later.
    EXPECT_FALSE(PanelUp());
    Frames(1);
    EXPECT_DOUBLE_EQ(rt->time().timeScale, 1.0);
    EXPECT_EQ(Popups(), (std::vector<std::string>{"Show", "Hide"}));
}

TEST_F(InternetPanelTest, WatcherExistsOnlyInUpdateLoopModeWithTheRemoteSwitchOn) {
    struct Case {
        int visibility;
        bool remoteSwitch;
        bool watcher;
    };
    // Both conditions must hold for a watcher. The second row switches off the remote flag alone,
    // the third the visibility mode alone, so each is shown to be enough to prevent it.
    for (const Case& c : {Case{1, true, true}, Case{1, false, false}, Case{0, true, false}}) {
        SCOPED_TRACE(::testing::Message() << "visibility " << c.visibility << " switch " << c.remoteSwitch);
        platform::Device().sdk.Shutdown();
        // Reset first, because assigning the new runtime directly would construct it while the old
        // one is still alive.
        rt.reset();
        rt = std::make_unique<engine::Runtime>();
        // Declared inside the loop body so that the directory lasts until the row's last check and
        // the next row starts with a fresh one.
        shiftrace::testing::TempDir content;
        std::filesystem::create_directories(content / "Configurations");
        content.Write("Configurations/InternetPopupSettings.json",
                      nlohmann::json{{"Visibility", c.visibility}, {"PanelPath", "Prefabs/NoInternetPanel"}}.dump());
        rt->resources().SetContentRoot(content.path());
        Monetization::Runtime::Internet::RegisterInternetPanelTemplate(*rt);
        RemoteConfigManager::AddOrUpdateValue(RemoteConfigManager::REMOTE_KEY,
                                              nlohmann::json{{"ShowInternetPopup", c.remoteSwitch}}.dump());
        MonetizationHost* host = StartHost();
        Net(false);
        // 3 s lies past the two-second start and the first check, so a missing watcher or panel
        // here is a real absence and not just an early look.
        RunFor(3);
        EXPECT_EQ(host->tickables.size(), c.watcher ? 1u : 0u);
        EXPECT_EQ(PanelUp(), c.watcher);
    }
}

TEST_F(InternetPanelTest, ADisabledRemoteSwitchRefusesThePanelWithAWarning) {
    RemoteConfigManager::AddOrUpdateValue(RemoteConfigManager::REMOTE_KEY, R"({"ShowInternetPopup": false})");
    Net(false);
    InternetPanelManager::ShowIfNoInternetAvailable();
    EXPECT_FALSE(PanelUp());
    bool warned = false;
    for (const auto& r : trace.Of("log"))
        warned = warned ||
                 r["line"] == "[SDK] Failed to show internet panel because panel is disabled via remote config!";
    EXPECT_TRUE(warned);
}

TEST_F(InternetPanelTest, ShownByCodeOnceAndSurvivesSceneChanges) {
    rt->RegisterScene(0, "Splash", [](engine::Runtime&, engine::Scene&) {});
    rt->RegisterScene(2, "Gameplay", [](engine::Runtime&, engine::Scene&) {});
    rt->LoadScene(0);
    rt->ApplyPendingLoads();
    InternetPanelManager::ShowIfNoInternetAvailable();
    EXPECT_FALSE(PanelUp());  // online: nothing to show
    Net(false);
    InternetPanelManager::ShowIfNoInternetAvailable();
    auto* first = InternetPanelManager::panelObject();
    ASSERT_NE(first, nullptr);
    // A second request while the panel is up must neither build another object nor send another
    // event, hence the single "Show" at the end.
    InternetPanelManager::TogglePanel(false);
    EXPECT_EQ(InternetPanelManager::panelObject(), first);
    rt->LoadScene(2);
    Frames(2);
    EXPECT_EQ(InternetPanelManager::panelObject(), first);
    EXPECT_EQ(Popups(), (std::vector<std::string>{"Show"}));
}

TEST_F(InternetPanelTest, HelpShowsAToastInEnglishAndOpensTheWifiPickerOtherwise) {
    struct Case {
        const char* language;
        bool picker;
        bool toast;
        bool intent;
    };
    // English gets the toast even though the picker exists. French gets the picker intent, and
    // falls back to the toast when the class has no picker action.
    for (const Case& c : {Case{"English", true, true, false}, Case{"French", true, false, true},
                          Case{"French", false, true, false}}) {
        SCOPED_TRACE(::testing::Message() << c.language << (c.picker ? "" : " without a Wi-Fi picker"));
        // The toast, intent and console counts below are per row, so records of the row before
        // have to go.
        trace.Clear();
        platform::Phone::Current().SetSystemLanguage(c.language);
        // A phone whose WifiManager lacks the picker action: the Java call throws and the toast stands in.
        if (!c.picker)
            platform::Phone::Current().java().DefineClass(
                {std::string(platform::android::kWifiManagerClass), {"java.lang.Object"}, {}, {}});
        Net(false);
        InternetPanelManager::ShowIfNoInternetAvailable();
        Frames(1);
        ASSERT_TRUE(Tap("ShowToast"));
        auto toasts = trace.Of("toast");
        auto intents = trace.Of("intent");
        EXPECT_EQ(toasts.size(), c.toast ? 1u : 0u);
        if (c.toast && !toasts.empty()) {
            EXPECT_EQ(toasts[0]["text"], "No Internet Connection!");
        }
        ASSERT_EQ(intents.size(), c.intent ? 1u : 0u);
        if (c.intent) {
            EXPECT_EQ(intents[0]["action"], "android.net.wifi.PICK_WIFI_NETWORK");
        }
        // The failed Java call leaves one console line, while the two rows with a picker leave
        // none.
        EXPECT_EQ(trace.ConsoleLines().size(), c.picker ? 0u : 1u);
        EXPECT_TRUE(PanelUp());
        Net(true);
        InternetPanelManager::TogglePanel(true);
        Frames(1);
    }
}

TEST_F(InternetPanelTest, WaitForInternetChecksAtOnceAndThenEveryTwoSeconds) {
    struct Waiter : engine::Component {
        // -1 marks "not yet", which cannot be confused with a time because the unscaled clock does
        // not go below zero.
        double startedAt = -1, doneAt = -1;
        void Start() override {
            startedAt = engine::Runtime::Current().time().unscaledTime;
            // The component is passed as a parameter, not captured: a coroutine copies its
            // parameters into its frame, but captures stay in the lambda object, a temporary that
            // is gone before the routine resumes.
            StartRoutine([](Waiter* self) -> engine::Routine {
                co_await InternetPanelManager::WaitForInternetAsync();
                self->doneAt = engine::Runtime::Current().time().unscaledTime;
            }(this));
        }
    };
    auto* online = rt->CreateObject("online")->AddComponent<Waiter>();
    Frames(1);
    // Exact equality holds because an online wait finishes in the frame it began in, without a
    // two-second delay.
    EXPECT_EQ(online->doneAt, online->startedAt);

    Net(false);
    auto* offline = rt->CreateObject("offline")->AddComponent<Waiter>();
    Frames(1);
    RunFor(0.5);
    Net(true);
    // One frame, 0.5 s and 1.4 s make about 1.92 s since the first check, just short of the
    // second. The 0.2 s below carries it past 2 s.
    RunFor(1.4);
    EXPECT_LT(offline->doneAt, 0);  // reachable again, but the next check is 2 s after the first
    RunFor(0.2);
    // The tolerance is one and a half frames at 60 frames per second, or 0.025 s, since a check
    // can only happen on a frame.
    EXPECT_NEAR(offline->doneAt - offline->startedAt, 2.0, 1.5 / 60);
}

}  // namespace
