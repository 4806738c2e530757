// The start-up's own screens as the player sees them: the consent form over the game, and the no-internet
// panel over everything, each with its button drawn where a tap lands.
#include <gtest/gtest.h>

#include "app/driver.h"
#include "engine/ui.h"
#include "platform/phone.h"
#include "platform/ump.h"
#include "tests/support/run_binary.h"
#include "tests/support/screenshot.h"

namespace {

using shiftrace::testing::TakeScreenshot;

class StartupScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        shiftrace::app::Options options;
        options.headless = true;
        options.dataDir = dir.path();
        platform::DeviceProfile profile;
        profile.ump.canRequestAds = false;  // the form is required
        profile.ump.answerAfter = 30;
        std::string error;
        launch = shiftrace::app::Launch::Create(options, profile, &error);
        ASSERT_TRUE(launch) << error;
    }
    void RunFor(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 60 + 0.5); ++i) launch->Frame(1.0 / 60.0);
    }
    // The one button bound to `handler`, pressed in the picture's terms: its centre pixel is not the shade.
    engine::ButtonTarget Only(std::string_view handler) {
        auto found = engine::UI::FindButtons(handler);
        EXPECT_EQ(found.size(), 1u) << handler;
        return found.empty() ? engine::ButtonTarget{} : found.front();
    }
    shiftrace::testing::TempDir dir;
    std::unique_ptr<shiftrace::app::Launch> launch;
};

TEST_F(StartupScreensTest, ConsentFormAndNoInternetPanelAreDrawnWithTheirButtons) {
    RunFor(0.5);
    engine::ButtonTarget accept = Only("Accept");
    ASSERT_TRUE(accept.button);
    const auto panel = TakeScreenshot(*launch, "startup_privacy_panel");
    const engine::Rgba8 acceptColour = panel.AtScreen(accept.point + engine::Vec2{0, 30});
    EXPECT_GT(acceptColour.g, acceptColour.r) << shiftrace::testing::Describe(acceptColour);
    ASSERT_TRUE(accept.button->Click());

    RunFor(3);  // a second's wait, the consent update, the form's load
    ASSERT_TRUE(platform::ump::FormVisible());
    engine::ButtonTarget close = Only(platform::ump::kFormButtonHandler);
    ASSERT_TRUE(close.button);
    const auto form = TakeScreenshot(*launch, "startup_consent_form");
    EXPECT_LT(form.DominantShare(), 0.9);
    // The dialog is light and the shade around it dark.
    const engine::Rgba8 corner = form.At(5, 5);
    EXPECT_LT(corner.r + corner.g + corner.b, 200) << shiftrace::testing::Describe(corner);
    ASSERT_TRUE(close.button->Click());
    RunFor(1);
    EXPECT_FALSE(platform::ump::FormVisible());

    platform::Phone::Current().SetNetworkReachable(false);
    RunFor(3);
    engine::ButtonTarget retry = Only("PanelRetryButton");
    ASSERT_TRUE(retry.button);
    const auto offline = TakeScreenshot(*launch, "startup_no_internet_panel");
    EXPECT_LT(offline.DominantShare(), 0.9);
    // Nothing draws over the panel: its retry button shows its own colour, not the game behind it. A phone
    // dialog's button is a see-through tap area over the face it draws.
    const engine::Transform* face = retry.button->transform().Find("Face");
    const auto* image = (face ? face->gameObject() : retry.button->gameObject()).GetComponent<engine::Image>();
    ASSERT_TRUE(image);
    EXPECT_TRUE(shiftrace::testing::Near(offline.AtScreen(retry.point + engine::Vec2{0, 30}), engine::ToRgba8(image->color), 12))
        << shiftrace::testing::Describe(offline.AtScreen(retry.point));
}

}  // namespace
