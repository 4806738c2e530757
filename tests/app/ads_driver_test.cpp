// The ads as a launch meets them through the real binary and in the real app process: the networks' start
// after consent, app-open ads on load and on return to the foreground, banners across an app-open ad, and a
// small phone served by AdMob alone.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/driver.h"
#include "engine/ui.h"
#include "monetization/ads/ads_manager.h"
#include "platform/applovin.h"
#include "platform/phone.h"
#include "tests/support/phone_runs.h"
#include "tests/support/run_binary.h"
#include "tests/support/screenshot.h"

namespace {

using shiftrace::testing::ReadAll;
using shiftrace::testing::RunResult;
using shiftrace::testing::RunShiftrace;
using shiftrace::testing::TempDir;
using Json = nlohmann::json;

constexpr const char* kFirstLaunch = R"(wait-for button Accept 5
tap Accept
wait-for scene Gameplay 15
wait 6
)";

class AdsDriverTest : public ::testing::Test, protected shiftrace::testing::PhoneRuns {
protected:
    static std::vector<Json> Ads(const std::vector<Json>& records, const std::string& op, const std::string& format = "") {
        std::vector<Json> out;
        for (const auto& r : records)
            if (r["kind"] == "ad" && r["op"] == op && (format.empty() || r.value("format", "") == format)) out.push_back(r);
        return out;
    }
    static std::optional<double> LogAt(const std::vector<Json>& records, const std::string& text) {
        for (const auto& r : records)
            if (r["kind"] == "log" && r["line"].get<std::string>().find(text) != std::string::npos) return r["t"].get<double>();
        return std::nullopt;
    }
};

TEST_F(AdsDriverTest, FirstLaunchStartsBothNetworksInOrderTwoSecondsAfterConsentAndShowsNoAppOpenAd) {
    RunResult r = RunApp(kFirstLaunch);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto trace = Trace();
    const auto consent = LogAt(trace, "[UMP] CanRequestAds: OK");
    ASSERT_TRUE(consent);
    const auto starts = Ads(trace, "initialize");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0]["network"], "AppLovin");
    EXPECT_EQ(starts[1]["network"], "AdMob");
    EXPECT_NEAR(starts[0]["t"].get<double>() - *consent, 2.0, 0.05);
    EXPECT_TRUE(Ads(trace, "show", "AppOpen").empty()) << "no app-open ad on a first launch";
    EXPECT_FALSE(Ads(trace, "loaded", "AppOpen").empty()) << "the app-open ads are loaded for later";
}

TEST_F(AdsDriverTest, LaterLaunchShowsOneAppOpenAdOnLoadAndAReturnShowsOneOnlyAfterThePause) {
    ASSERT_EQ(RunApp(kFirstLaunch).exitCode, 0);
    // The on-load ad runs its 5 s; the first return comes well after the pause, the second within 10 s of it.
    RunResult r = RunApp(R"(wait-for scene Gameplay 15
wait-for button AdClose 10
wait 12
app background
wait 1
app foreground
wait 3
app background
wait 1
app foreground
wait 8
)");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto trace = Trace();
    const auto shows = Ads(trace, "show", "AppOpen");
    ASSERT_EQ(shows.size(), 2u);
    EXPECT_EQ(shows[0]["placement"], "on_first_load");
    EXPECT_EQ(shows[1]["placement"], "on_app_pause");
    EXPECT_EQ(Ads(trace, "hidden", "AppOpen").size(), 2u);
}

TEST_F(AdsDriverTest, OnAPhoneOf2048MegabytesAdMobServesAlone) {
    RunResult r = RunApp(std::string(kFirstLaunch) + "wait 30\n", R"({"memoryMB": 2048})");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto trace = Trace();
    for (const auto& rec : trace) {
        if (rec["kind"] == "ad") {
            EXPECT_EQ(rec["network"], "AdMob") << rec.dump();
        }
    }
    EXPECT_FALSE(Ads(trace, "loaded", "Interstitial").empty());
}

// In the app's own process: a wanted banner goes under an app-open ad and comes back after it, and both are
// drawn where the player sees them.
class AdsOnScreenTest : public ::testing::Test {
protected:
    void Launch(const std::filesystem::path& data) {
        shiftrace::app::Options options;
        options.headless = true;
        options.dataDir = data;
        std::string error;
        launch = shiftrace::app::Launch::Create(options, platform::DeviceProfile{}, &error);
        ASSERT_TRUE(launch) << error;
    }
    void RunFor(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 60 + 0.5); ++i) launch->Frame(1.0 / 60.0);
    }
    void RunUntil(const std::function<bool()>& done, double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 60) && !done(); ++i) launch->Frame(1.0 / 60.0);
    }
    static bool AdUp() { return !engine::UI::FindButtons("AdClose").empty(); }
    TempDir dir;
    std::unique_ptr<shiftrace::app::Launch> launch;
};

TEST_F(AdsOnScreenTest, AnAppOpenAdHidesTheWantedBannerAndGivesItBack) {
    // A first launch answers consent; the second is the one that meets ads at once.
    Launch(dir.path());
    RunUntil([] { return !engine::UI::FindButtons("Accept").empty(); }, 5);
    ASSERT_FALSE(engine::UI::FindButtons("Accept").empty());
    ASSERT_TRUE(engine::UI::FindButtons("Accept").front().button->Click());
    RunFor(8);
    launch.reset();

    Launch(dir.path());
    RunUntil(AdUp, 15);
    ASSERT_TRUE(AdUp()) << "the on-load app-open ad";
    shiftrace::testing::TakeScreenshot(*launch, "ads_full_screen_app_open");
    RunUntil([] { return !AdUp(); }, 10);
    Monetization::Runtime::Ads::AdsManager::ShowBanner();
    RunFor(2);
    ASSERT_TRUE(Monetization::Runtime::Ads::AdsManager::BannerStatus());
    const auto banner = shiftrace::testing::TakeScreenshot(*launch, "ads_banner");
    EXPECT_LT(banner.DominantShare(), 0.95);

    RunFor(12);  // past the app-open pause
    platform::Phone::Current().SetForeground(false);
    RunFor(1);
    platform::Phone::Current().SetForeground(true);
    RunUntil(AdUp, 3);
    ASSERT_TRUE(AdUp()) << "an app-open ad on the return";
    EXPECT_FALSE(Monetization::Runtime::Ads::AdsManager::BannerStatus()) << "the banner goes under the ad";
    RunUntil([] { return !AdUp(); }, 10);
    RunFor(1);
    EXPECT_TRUE(Monetization::Runtime::Ads::AdsManager::BannerStatus()) << "and comes back after it";
}

}  // namespace
