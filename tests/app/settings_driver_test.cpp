// The settings panel's switches and the rating prompt through the real binary, across launches on one phone.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/screen.h"
#include "engine/display_list.h"
#include "engine/ui.h"
#include "tests/support/phone_runs.h"
#include "tests/support/run_binary.h"
#include "tests/support/running_app.h"
#include "tests/support/screenshot.h"

namespace {

using shiftrace::testing::ReadAll;
using shiftrace::testing::RunResult;
using shiftrace::testing::RunShiftrace;
using shiftrace::testing::TempDir;
using Json = nlohmann::json;

// Reaches the menu (answering the privacy panel on a first launch) and opens the settings panel.
constexpr const char* kToSettings = R"(wait-for button OnPlayBtnClick 30
wait 6
tap OnClickShowBtn
)";
// Closes the panel and races level by level on autopilot.
constexpr const char* kRace = R"(tap OnClickCloseBtn
autopilot on
wait-for button OnPlayBtnClick 10
tap OnPlayBtnClick
wait 15
)";

class SettingsDriverTest : public ::testing::Test, protected shiftrace::testing::PhoneRuns {
protected:
    static std::size_t Count(const std::vector<Json>& trace, const std::string& kind, const std::string& op = "") {
        std::size_t n = 0;
        for (const auto& r : trace)
            if (r["kind"] == kind && (op.empty() || r.value("op", "") == op)) ++n;
        return n;
    }
    void FirstLaunch() {
        RunResult r = RunApp("wait-for button Accept 10\ntap Accept\nwait-for button OnPlayBtnClick 30\nwait 1\n");
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
};

TEST_F(SettingsDriverTest, SwitchesPersistAcrossLaunchesAndSilenceMusicEffectsAndHaptics) {
    FirstLaunch();
    // Switched off, then a race on the next launch: no music, no effects, no haptics.
    RunResult off = RunApp(std::string(kToSettings) +
                        "tap OnClickSoundOffBtn\ntap OnClickMusicOffBtn\ntap OnClickVibrationOffBtn\nwait 1\n");
    ASSERT_EQ(off.exitCode, 0) << off.err;
    RunResult silent = RunApp(std::string(kToSettings) + kRace);
    ASSERT_EQ(silent.exitCode, 0) << silent.err;
    auto trace = Trace();
    EXPECT_EQ(Count(trace, "audio", "music"), 0u);
    EXPECT_EQ(Count(trace, "audio", "sfx"), 0u);
    EXPECT_EQ(Count(trace, "haptic"), 0u);

    // Switched back on: the same race has its music, effects and haptics again, and they stay on next launch.
    RunResult on = RunApp(std::string(kToSettings) +
                       "tap OnClickSoundOnBtn\ntap OnClickMusicOnBtn\ntap OnClickVibrationOnBtn\n" + kRace);
    ASSERT_EQ(on.exitCode, 0) << on.err;
    trace = Trace();
    EXPECT_GT(Count(trace, "audio", "music"), 0u);
    EXPECT_GT(Count(trace, "audio", "sfx"), 0u);
    EXPECT_GT(Count(trace, "haptic"), 0u);
    RunResult again = RunApp(std::string(kToSettings) + kRace);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_GT(Count(Trace(), "audio", "music"), 0u);
}

TEST_F(SettingsDriverTest, TheRatingPromptIsRequestedAtItsLevelOnceAndTheStoreOpensOnlyAtATap) {
    // The prompt's level comes from the remote settings; the review launch fails on this phone.
    const std::string device =
        R"({"firebase": {"remote": {"AdsSettings": "{\"RateUsLevel\": 2}"}}, "review": {"launch": "ErrorLaunchingFlow"}})";
    // Level 1 won and declined, the menu of display level 2 asks; the launch fails, the store is offered.
    const std::string toLevelTwo = R"(wait-for button OnBtnOkClicked 40
tap OnBtnOkClicked
wait-for button OnLevelCompelte_NoThanks 10
tap OnLevelCompelte_NoThanks
wait-for scene Gameplay 20
)";
    RunResult first = RunApp(std::string("wait-for button Accept 10\ntap Accept\n") + kToSettings + kRace + toLevelTwo +
                              "wait-for button DirectlyOpen 20\ntap DirectlyOpen\nwait 1\n",
                          device);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    auto trace = Trace();
    std::vector<std::string> steps;
    std::size_t urls = 0;
    for (const auto& r : trace) {
        if (r["kind"] == "review") steps.push_back(r["op"].get<std::string>() + " " + r["result"].get<std::string>());
        if (r["kind"] == "url" && r["url"].get<std::string>().rfind("market://", 0) == 0) ++urls;
    }
    // The flow is requested at launch, so it is ready when the level comes; it is launched once.
    EXPECT_EQ(steps, (std::vector<std::string>{"request ok", "launch ErrorLaunchingFlow"}));
    EXPECT_EQ(urls, 1u) << "the store page, at the player's tap";

    // Later levels and launches never launch it again on this installation.
    // (Winning display level 2 may lead to the meta yard rather than the next race.)
    RunResult later = RunApp(std::string(kToSettings) + kRace + toLevelTwo.substr(0, toLevelTwo.rfind("wait-for")) + "wait 5\n",
                             device);
    ASSERT_EQ(later.exitCode, 0) << later.err;
    EXPECT_EQ(Count(Trace(), "review", "launch"), 0u);
    EXPECT_EQ(Count(Trace(), "url"), 0u);
}

// ---- the start-up screen and the settings panel as a returning player sees them ----

class SettingsScreenTest : public ::testing::Test, protected shiftrace::testing::RunningApp {
protected:
    SettingsScreenTest() : RunningApp("settings.txt") {}
    using RunningApp::Run;  // not the test's own Run
};

// Where a button shows its own colour: a share in from its left edge, clear of its centred label.
engine::Rgba8 ButtonFace(const shiftrace::testing::ScreenPixels& shot, engine::Button& b) {
    const engine::UIRect r = engine::RectTransform::Of(b.gameObject())->WorldRect();
    return shot.AtScreen({r.xMin + r.width() * 0.12f, r.yMin + r.height() * 0.5f});
}

TEST_F(SettingsScreenTest, TheSplashShowsTheTitleAndTheSettingsPanelItsSwitchesOverTheMenu) {
    // Privacy and consent answered on an earlier launch: the start-up screen shows itself, no panel over it.
    Preset(
        {{"ZunderPrefs_PrivacyPolicy", 1}, {"ZunderPrefs_HasUserConsent_UMP", 1}, {"IniSystemsValues", 1}});
    Start();
    Run("wait-for scene Splash 5\nwait 0.5\n");
    const auto splash = shiftrace::testing::TakeScreenshot(*launch, "startup_splash");
    EXPECT_LT(splash.DominantShare(), 0.999) << "more than a blank screen";
    // The title, its first word in the game's orange.
    std::string title;
    const engine::DisplayList& list = shiftrace::app::Screen().list();
    for (const engine::DrawCommand& c : list.commands())
        if (c.op == engine::DrawOp::Text)
            for (const engine::TextSpan& span : list.Spans(c)) title += list.String(span.offset, span.length);
    EXPECT_EQ(title, "shiftrace");
    EXPECT_GT(splash.Count({255, 176, 0, 255}), 1000) << "\"shift\" in orange";

    Run("wait-for button OnPlayBtnClick 30\nwait 6\ntap OnClickShowBtn\nwait 1\n");
    const auto panel = shiftrace::testing::TakeScreenshot(*launch, "settings_panel");
    // Everything is on by default: each row offers its "ON" button (which switches it off), the
    // "OFF" ones stay hidden, and the menu behind the shade takes no tap.
    for (const char* shown :
         {"OnClickSoundOffBtn", "OnClickMusicOffBtn", "OnClickVibrationOffBtn", "OnClickCloseBtn"}) {
        SCOPED_TRACE(shown);
        const auto found = engine::UI::FindButtons(shown);
        ASSERT_EQ(found.size(), 1u);
        engine::Button* b = found.front().button;
        const engine::Rgba8 want = engine::ToRgba8(b->gameObject().GetComponent<engine::Image>()->color);
        const engine::Rgba8 seen = ButtonFace(panel, *b);
        EXPECT_TRUE(shiftrace::testing::Near(seen, want, 12)) << shiftrace::testing::Describe(seen);
    }
    for (const char* hidden :
         {"OnClickSoundOnBtn", "OnClickMusicOnBtn", "OnClickVibrationOnBtn", "OnPlayBtnClick"})
        EXPECT_TRUE(engine::UI::FindButtons(hidden).empty()) << hidden;
    EXPECT_LT(panel.DominantShare(), 0.7);
}

}  // namespace
