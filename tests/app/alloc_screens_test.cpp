// Frames on the screens of the level loop, the shop and the meta yard allocate nothing once the screen has
// settled: the app driven headless to each screen by script, then frames counted one by one. The automation
// trace is off while they are counted: its records are built as they are written, and a screen that ticks
// (the multiplier's needle plays a sound and a buzz at every segment) writes one at every tick.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/driver.h"
#include "platform/device.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/running_app.h"

namespace {

using Stored = std::vector<std::pair<std::string, int>>;

// A player past the privacy panel and consent, on a level template and display level.
Stored Player(int level, int display) {
    return {{"ZunderPrefs_PrivacyPolicy", 1},
            {"ZunderPrefs_HasUserConsent_UMP", 1},
            {"IniSystemsValues", 1},
            {"_Level", level},
            {"DisplayLevelNumber", display},
            {"Cash_", 1000}};
}

const char* kToTheMenu = "wait-for scene Gameplay 10\nautopilot on\nwait-for button OnPlayBtnClick 10\n";
const char* kToTheRewardBox = "tap OnPlayBtnClick\nwait-for button OnBtnOkClicked 60\n";
const char* kToTheMultiplier = "tap OnBtnOkClicked\nwait-for button OnLevelCompelte_ClaimBtn 10\n";

struct Screen {
    const char* name;
    Stored stored;
    std::string script;  // from the launch to the screen
};
void PrintTo(const Screen& screen, std::ostream* os) { *os << screen.name; }

class AllocScreensTest : public ::testing::TestWithParam<Screen>, protected shiftrace::testing::RunningApp {
protected:
    AllocScreensTest() : RunningApp("screens.txt") {}
    using RunningApp::Run;  // not the test's own Run
};

TEST_P(AllocScreensTest, FramesOnTheSettledScreenAllocateNothing) {
    const Screen& screen = GetParam();
    Preset(screen.stored);
    Start();
    Run(screen.script);
    // The screen's entrance (pop-ins, fills, counters) has played out; frames go on one at a time from here.
    Run("wait 3\n");
    constexpr double kDt = 1.0 / 60;
    for (int i = 0; i < 60; ++i) launch->Frame(kDt);
    {
        platform::SdkHub::Pause pause(platform::Device().sdk);  // no SDK task is tracing meanwhile
        launch->runtime().trace().SetWriter({});
    }
    std::size_t count = 0;
    {
        shiftrace::testing::AllocationCounter counter;
        for (int i = 0; i < 240; ++i) launch->Frame(kDt);
        count = counter.Count();
    }
    launch->trace().Install(launch->runtime());
    EXPECT_EQ(count, 0u) << screen.name;
}

INSTANTIATE_TEST_SUITE_P(
    Screens, AllocScreensTest,
    ::testing::Values(
        Screen{"Menu", Player(1, 1), kToTheMenu},
        Screen{"RewardBox", Player(1, 1), std::string(kToTheMenu) + kToTheRewardBox},
        Screen{"LevelCompleteMultiplier", Player(1, 1), std::string(kToTheMenu) + kToTheRewardBox + kToTheMultiplier},
        Screen{"Shop", Player(6, 6), std::string(kToTheMenu) + "tap OnClickOpenShopBtn\n"},
        // Display level 3: the win opens the yard.
        Screen{"MetaYard", Player(1, 3),
               std::string(kToTheMenu) + kToTheRewardBox + kToTheMultiplier +
                   "tap OnLevelCompelte_NoThanks\nwait-for scene Meta 20\nwait-for button OnClickRaceBtn 20\n"}),
    [](const ::testing::TestParamInfo<Screen>& p) { return std::string(p.param.name); });

}  // namespace
