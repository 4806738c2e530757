// The SDK host: app-state notices from the simulated AdMob SDK, pause and focus lines, its survival across
// scenes and the disposal of the layer when it goes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime.h"
#include "monetization/core/monetization_host.h"
#include "monetization/services/consent_manager.h"
#include "monetization/services/internet_panel_object.h"
#include "platform/admob_app_state.h"
#include "platform/device.h"
#include "platform/phone.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/trace_recorder.h"

namespace {

using Monetization::Runtime::MonetizationHost;
using platform::admob::AppState;
using platform::admob::AppStateEventNotifier;

// Follows a change between foreground and background from the simulated phone, through the AdMob
// notifier, to the host's log lines, and checks what the host sets up and takes down around it.
// Notices are queued when the phone changes state and delivered from the SDK's thread on a later
// frame, so the tests run a frame before they look. The host subscribes as soon as it is added and
// outlives scene loads; destroying it ends the subscription and empties the consent services.
class HostTest : public shiftrace::testing::TracedEngineTest {
protected:
    void TearDown() override {
        // The SDK's thread is stopped before the engine goes, because it delivers notices to
        // subscribers that live in the engine.
        platform::Device().sdk.Shutdown();
        EngineTest::TearDown();
    }
};

TEST_F(HostTest, AppStateNoticesArriveOnTheSdkThreadOnTheNextFrame) {
    std::vector<AppState> seen;
    std::thread::id deliveredOn;
    const int id = AppStateEventNotifier::Subscribe([&](AppState s) {
        seen.push_back(s);
        deliveredOn = std::this_thread::get_id();
    });
    // Runs a frame after subscribing, so that the empty check below also covers notices left over
    // from the start.
    Frames(1);
    auto& phone = platform::Phone::Current();
    phone.SetForeground(false);
    phone.SetForeground(false);  // no change, no notice
    // No frame has run since the change, so the notice is still waiting.
    EXPECT_TRUE(seen.empty());
    Frames(1);
    ASSERT_EQ(seen, (std::vector<AppState>{AppState::Background}));
    // The test's thread drives the frames, so a different id shows that subscribers are called
    // from elsewhere and must allow for that.
    EXPECT_NE(deliveredOn, std::this_thread::get_id());
    phone.SetForeground(true);
    Frames(1);
    EXPECT_EQ(seen, (std::vector<AppState>{AppState::Background, AppState::Foreground}));
    // The handler writes to locals of this test, so it is removed before they go; the change after
    // it must leave the count at two.
    AppStateEventNotifier::Unsubscribe(id);
    phone.SetForeground(false);
    Frames(1);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(HostTest, HostLogsPauseFocusAndAppStateLinesInTheirOrder) {
    rt->CreateObject("MonetizationObject")->AddComponent<MonetizationHost>();
    Frames(1);
    // Drops the lines from the host's start, since the whole log is compared below.
    trace.Clear();
    auto& phone = platform::Phone::Current();
    phone.SetForeground(false);
    Frames(1);
    phone.SetForeground(true);
    Frames(1);
    // Leaving gives focus before pause, returning gives pause before focus. The AdMob line follows
    // both because its notice waits for the next frame.
    EXPECT_EQ(trace.LogLines(), (std::vector<std::string>{
                         "[AppCycle] OnApplicationFocus : False",
                         "[AppCycle] OnApplicationPause : True",
                         "[Admob] AppStateChanged: Background",
                         "[AppCycle] OnApplicationPause : False",
                         "[AppCycle] OnApplicationFocus : True",
                         "[Admob] AppStateChanged: Foreground",
                         // The return asks for an app-open ad; this phone has no consent yet.
                         "[SDK] Cannot show appopen ad because user consent is not received!",
                     }));
}

TEST_F(HostTest, HostSurvivesSceneChangesAndDisposesTheLayerWhenDestroyed) {
    rt->RegisterScene(0, "Splash", [](engine::Runtime&, engine::Scene&) {});
    rt->RegisterScene(2, "Gameplay", [](engine::Runtime&, engine::Scene&) {});
    rt->LoadScene(0);
    // LoadScene only requests the load; applying it here makes Splash the current scene before the
    // host is created.
    rt->ApplyPendingLoads();
    engine::GameObject* go = rt->CreateObject("MonetizationObject");
    go->AddComponent<MonetizationHost>();
    // Checked without a frame in between: the host has subscribed by the time AddComponent
    // returns.
    EXPECT_EQ(AppStateEventNotifier::SubscriberCount(), 1u);
    // Does nothing when called; it is registered only so that the service list has something to
    // lose when the host is destroyed.
    struct Service final : Monetization::Runtime::Consent::IConsentSettingsService {
        void ApplySettings(const Monetization::Runtime::Consent::ConsentInfo&) override {}
    };
    Monetization::Runtime::Consent::ConsentManager::AddAndUpdateConsentService(std::make_shared<Service>());
    rt->LoadScene(2);
    Frames(2);
    // Compares the pointer, not just the name, so a host created anew by the second scene would
    // not pass.
    EXPECT_EQ(rt->Find("MonetizationObject"), go);
    engine::Destroy(go);
    // Destruction takes effect in the frame, and with it the disposal and the unsubscribing
    // checked next.
    Frames(1);
    EXPECT_EQ(rt->Find("MonetizationObject"), nullptr);
    EXPECT_TRUE(Monetization::Runtime::Consent::ConsentManager::ConsentServices().empty());
    EXPECT_EQ(AppStateEventNotifier::SubscriberCount(), 0u);
    // No more app-state lines once the host has gone.
    trace.Clear();
    platform::Phone::Current().SetForeground(false);
    Frames(1);
    EXPECT_TRUE(trace.LogLines().empty());
}

// The host's frame work (its tickables, the connectivity watcher's checks) on steady frames, online and with
// the no-internet panel up.
TEST_F(HostTest, SteadyFramesWithTheHostAndItsWatcherAllocateNothing) {
    // Registered before the host exists, so that the panel can be created when the network goes
    // away in the second pass.
    Monetization::Runtime::Internet::RegisterInternetPanelTemplate(*rt);
    auto* host = rt->CreateObject("MonetizationObject")->AddComponent<MonetizationHost>();
    // Start-up work may allocate, so it is left to settle before anything is counted.
    RunFor(2.5);
    ASSERT_EQ(host->tickables.size(), 1u);
    for (bool online : {true, false}) {
        platform::Phone::Current().SetNetworkReachable(online);
        RunFor(1.5);  // the change has been acted on
        // Created only after the switch has been dealt with, so showing the panel is not charged
        // to the steady frames.
        shiftrace::testing::AllocationCounter counter;
        // 120 frames make a run long enough to include the watcher's periodic checks, not only the
        // idle frames between them.
        Frames(120);
        EXPECT_EQ(counter.Count(), 0u) << (online ? "online" : "offline");
    }
}

}  // namespace
