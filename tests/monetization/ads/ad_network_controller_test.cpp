// One network's controller: which configured id each unit gets, when it gets it (on the main thread, after
// the network's completion from any thread), and the lookups the ads manager walks with.
#include "monetization/ads/ad_network_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/runtime.h"
#include "monetization/ads/ad_units_configuration.h"
#include "tests/monetization/ads/fake_ad_network.h"
#include "tests/support/trace_recorder.h"

namespace {

using namespace shiftrace::testing::ads;

// Counts what the controller hands it.
class RecordingRewarded final : public RewardedAdUnit {
public:
    void Initialize(const std::string& id) override {
        adUnitId = id;
        ids.push_back(id);
    }
    void LoadRewarded() override {}
    void ShowRewarded(std::string_view, Action) override {}
    bool HasRewarded(bool) override { return false; }
    std::vector<std::string> ids;
};

class ControllerTest : public shiftrace::testing::TracedEngineTest {
protected:
    // A controller with one rewarded unit and the given ids.
    std::unique_ptr<AdNetworkController> Make(std::vector<AdUnitIdInfo> ids) {
        auto unit = std::make_unique<RecordingRewarded>();
        rewarded = unit.get();
        std::vector<std::unique_ptr<AdUnit>> units;
        units.push_back(std::move(unit));
        auto network = std::make_unique<FakeNetworkService>();
        service = network.get();
        return std::make_unique<AdNetworkController>(std::move(units), std::move(network),
                                                     AdNetworkInfo{"app-key", std::move(ids)});
    }
    RecordingRewarded* rewarded = nullptr;
    FakeNetworkService* service = nullptr;
};

TEST_F(ControllerTest, EachUnitGetsTheFirstEntryOfItsFormatAndAnEmptyIdLeavesItEmpty) {
    struct Case {
        const char* name;
        std::vector<AdUnitIdInfo> ids;
        std::vector<std::string> given;
    };
    const std::vector<Case> cases = {
        {"two entries: the first",
         {{AdFormat::Rewarded, "first"}, {AdFormat::Rewarded, "second"}},
         {"first"}},
        {"other formats are skipped",
         {{AdFormat::Interstitial, "inter"}, {AdFormat::Rewarded, "rw"}},
         {"rw"}},
        {"an empty first entry is not passed over",
         {{AdFormat::Rewarded, ""}, {AdFormat::Rewarded, "later"}},
         {}},
        {"no entry", {{AdFormat::CollapsibleBanner, "collapsible"}}, {}},
        {"no list", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto controller = Make(c.ids);
        controller->Initialize();
        EXPECT_EQ(service->appId, "app-key");
        service->ReportReady();
        EXPECT_FALSE(controller->IsInitialized()) << "the completion waits for the main thread";
        EXPECT_TRUE(rewarded->ids.empty());
        Frames(1);
        EXPECT_TRUE(controller->IsInitialized());
        EXPECT_EQ(rewarded->ids, c.given);
        EXPECT_EQ(controller->GetAdType<RewardedAdUnit>() != nullptr, !c.given.empty());
        EXPECT_EQ(controller->GetAdType2<RewardedAdUnit>(), rewarded);
    }
}

TEST_F(ControllerTest, LookupsWithoutAMatchWarnOnTheConsole) {
    auto controller = Make({});
    controller->OnCompelete();
    trace.Clear();
    IntersitialAdUnit* interstitial = nullptr;
    EXPECT_FALSE(controller->TryGetAdType(interstitial));
    EXPECT_EQ(interstitial, nullptr);
    EXPECT_EQ(controller->GetAdType<RewardedAdUnit>(), nullptr);  // there, but without an id
    EXPECT_EQ(controller->GetAdType2<BannerAdUnit>(), nullptr);
    EXPECT_EQ(trace.ConsoleLines(true), (std::vector<std::string>{
                                            "warning No ad found for type : IntersitialAdUnit",
                                            "warning No ad found for type : RewardedAdUnit",
                                            "warning No ad found for type : BannerAdUnit",
                                        }));
}

TEST_F(ControllerTest, ACompletionForAControllerThatHasGoneDoesNothing) {
    auto controller = Make({{AdFormat::Rewarded, "rw"}});
    controller->Initialize();
    FakeNetworkService keep;  // the SDK outlives the controller and still holds the completion
    keep.callback = service->callback;
    controller.reset();
    keep.ReportReady();
    // A completion that reached the gone controller would be a use after free (the asan preset stops here).
    Frames(2);
    EXPECT_EQ(rt->time().frameCount, 2u);
}

}  // namespace
