// The game UI's look as built: every sprite it names has its drawing (or is one of the themed panels the
// renderer draws itself), and panels pop in each time they show.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/resources.h"
#include "engine/tween.h"
#include "game/feedback/settings.h"
#include "game/ui/panel_pop_in.h"
#include "tests/game/ui/game_ui_fixture.h"

namespace {

using namespace shiftrace;
using shiftrace::testing::GameUiTest;

// Shapes the renderer draws for a sprite without a drawing: a rounded panel of the image's colour.
const std::set<std::string> kThemedPanels{"Panel", "Button", "CounterPill", "Ribbon", "Header", "BarTrack"};

// A misspelt icon name falls back to a plain panel without a word; this catches it on every screen of the UI
// scene, shown or hidden (the menu, the race HUD, the reward box, level complete, the shop, settings).
TEST_F(GameUiTest, EverySpriteTheGameUiNamesHasItsDrawingOrIsAThemedPanel) {
    AddSceneBuilder(Scenes::Meta, [](engine::Runtime&) {});
    Progress(6, 6);
    ASSERT_NE(Open(), nullptr);
    std::vector<engine::Image*> images;
    rt->FindObjectsOfType(images, true);
    const std::filesystem::path root = rt->resources().ContentRoot() / "Art";
    std::set<std::string> seen;
    for (const engine::Image* image : images) {
        const std::string& sprite = image->sprite;
        // The race's form buttons name their sprites in the forms' content.
        if (sprite.empty() || kThemedPanels.contains(sprite) || sprite.starts_with("FormButton")) continue;
        if (!seen.insert(sprite).second) continue;
        // A name with a folder is that drawing itself ("Forms/Flash"); a bare name is a UI drawing.
        const std::filesystem::path file =
            (sprite.find('/') == std::string::npos ? root / "UI" : root) / (sprite + ".svg");
        EXPECT_TRUE(std::filesystem::exists(file))
            << image->gameObject().name << " names the sprite \"" << sprite << "\", which has no drawing";
    }
    for (const char* icon :
         {"Coin", "BoostBolt", "FreezeFlake", "Ad", "Settings", "Sound", "Music", "Vibration"})
        EXPECT_TRUE(seen.contains(icon)) << icon << " is drawn somewhere in the UI";
}

// The settings card pops in from smaller on every show, on real time, and a close in mid-pop leaves it at its
// own size for the next show.
TEST_F(GameUiTest, TheSettingsCardPopsInOnEveryShowEvenWithTheGamePaused) {
    ASSERT_NE(Open(), nullptr);
    ASSERT_TRUE(Tap("OnClickShowBtn"));
    Settings* settings = Settings::Instance();
    ASSERT_NE(settings, nullptr);
    engine::Transform* card = settings->transform().Find("Card");
    ASSERT_NE(card, nullptr);
    ASSERT_NE(card->gameObject().GetComponent<PanelPopIn>(), nullptr);
    auto scale = [card] { return card->localScale.x; };
    EXPECT_NEAR(scale(), 0.85f, 1e-4f) << "shown small at once";
    rt->SetTimeScale(0);
    float largest = 0;
    for (int i = 0; i < 30; ++i) {
        Frames(1);
        largest = std::max(largest, scale());
    }
    EXPECT_GT(largest, 1.f) << "it overshoots a little";
    EXPECT_FLOAT_EQ(scale(), 1.f);

    ASSERT_TRUE(Tap("OnClickCloseBtn"));
    ASSERT_TRUE(Tap("OnClickShowBtn"));
    Frames(3);
    EXPECT_LT(scale(), 1.f);
    ASSERT_TRUE(Tap("OnClickCloseBtn"));
    EXPECT_FLOAT_EQ(scale(), 1.f) << "a close in mid-pop snaps it to its size";
    EXPECT_FALSE(engine::Tween::IsTweening(*card));
    rt->SetTimeScale(1);
}

}  // namespace
