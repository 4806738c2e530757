// The meta yard through the driver, as QA runs it: the yard opening after a won level, the character walked
// with the joystick into a hero's booth, the close-up view, an upgrade bought with coins, back to the race,
// and that hero's form measured faster on the track. Also the yard's screens as a player sees them, and the
// heroes' content checked at launch.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/content_check.h"
#include "app/driver.h"
#include "app/script.h"
#include "engine/player_prefs.h"
#include "engine/render.h"
#include "engine/settings_store.h"
#include "engine/ui.h"
#include "game/progression/meta_content.h"
#include "game/progression/meta_manager.h"
#include "game/progression/model_container_data.h"
#include "game/progression/transparent_wall.h"
#include "game/race/runner_controller_manager.h"
#include "tests/support/run_binary.h"
#include "tests/support/running_app.h"
#include "tests/support/screenshot.h"

namespace {

namespace fs = std::filesystem;
using shiftrace::MetaManager;
using shiftrace::testing::ReadAll;
using shiftrace::testing::TakeScreenshot;
using shiftrace::testing::TempDir;

// A later launch with the privacy policy and consent already given, and no app-open ad at start, so scripts
// can go straight to the menu.
const char* kQuietDevice = R"({"applovin": {"fill": {"AppOpen": 0}}, "admob": {"fill": {"AppOpen": 0}}})";

// From the yard's start, the joystick walks the character north through the gate and west onto the first
// booth's pad, then lets go.
const char* kWalkIntoTheFirstBooth = R"(joystick 0 1
wait 1.35
joystick -1 0
wait 0.66
joystick 0 0
wait-for button OnClickViewContainerBtn 5
)";

class MetaDriverTest : public ::testing::Test, protected shiftrace::testing::RunningApp {
  protected:
    MetaDriverTest() : RunningApp("meta.txt") {}
    using RunningApp::Run;  // not the test's own Run
    // A phone past its first launch, with `stored` on top.
    void Launch(std::vector<std::pair<std::string, int>> stored) {
        Preset({{"ZunderPrefs_PrivacyPolicy", 1}, {"ZunderPrefs_HasUserConsent_UMP", 1}, {"IniSystemsValues", 1}});
        Preset(stored);
        std::string error;
        auto profile = platform::DeviceProfile::Parse(kQuietDevice, &error);
        ASSERT_TRUE(profile) << error;
        Start(*profile);
    }
    static int Stored(const std::string& key) { return engine::PlayerPrefs::GetInt(key, -1); }
    static MetaManager* Meta() { return engine::Runtime::Current().FindObjectOfType<MetaManager>(); }

};

// The player's runner on Road in the Flash form, measured over each unbroken stretch of frames: distance
// along the track over the time, the longest stretch of each race.
class RoadSpeedMeter {
  public:
    void Attach(engine::Runtime& rt) {
        rt.AddFrameEndHook([this] { Sample(); });
    }
    // Race number (in the order they ran) to the speed over its longest Flash-on-Road stretch.
    std::vector<double> Speeds() const {
        std::vector<double> out;
        for (const Race& r : races_) out.push_back(r.best.seconds > 0 ? r.best.distance / r.best.seconds : 0);
        return out;
    }
    std::vector<double> Seconds() const {
        std::vector<double> out;
        for (const Race& r : races_) out.push_back(r.best.seconds);
        return out;
    }

  private:
    struct Stretch {
        double distance = 0, seconds = 0;
    };
    struct Race {
        engine::Ref<shiftrace::RunnerControllerManager> controller;
        Stretch best, current;
        bool on = false;
        double lastZ = 0, lastT = 0;
    };
    void Sample() {
        shiftrace::RunnerControllerManager* c = shiftrace::RunnerControllerManager::Instance();
        shiftrace::Runner* runner = c ? c->runner.Get() : nullptr;
        if (!runner) return;
        if (races_.empty() || races_.back().controller.Get() != c)
            races_.push_back(Race{c, {}, {}, false, 0, 0});
        Race& race = races_.back();
        const shiftrace::RunnerData* form = runner->currentRunner.Get();
        const bool flashOnRoad = runner->canMove && runner->grounded && !runner->boosterEnabled && form &&
                                 form->TypeIs() == shiftrace::RunnerType::Flash &&
                                 runner->currentGroundType == shiftrace::RunnerGroundType::Road &&
                                 !c->isRaceOver;
        const double z = runner->transform().position().z, t = engine::Time::State().time;
        if (flashOnRoad && race.on) {
            race.current.distance += z - race.lastZ;
            race.current.seconds += t - race.lastT;
            if (race.current.seconds > race.best.seconds) race.best = race.current;
        } else {
            race.current = {};
        }
        race.on = flashOnRoad;
        race.lastZ = z;
        race.lastT = t;
    }
    std::vector<Race> races_;
};

TEST_F(MetaDriverTest, AfterAWonLevelAnUpgradeBoughtInTheYardMakesItsFormRunFasterByItsFactorInTheNextRace) {
    // Display level 3: the win opens the yard. Level template 1, whose set holds the Flash form.
    Launch({{"_Level", 1}, {"DisplayLevelNumber", 3}, {"Cash_", 1000}});
    RoadSpeedMeter meter;
    meter.Attach(launch->runtime());

    Run(R"(wait-for scene Gameplay 10
autopilot on
wait-for button OnPlayBtnClick 10
tap OnPlayBtnClick
wait-for button OnBtnOkClicked 40
tap OnBtnOkClicked
wait-for button OnLevelCompelte_NoThanks 10
tap OnLevelCompelte_NoThanks
wait-for scene Meta 20
wait-for button OnClickRaceBtn 20
)");
    ASSERT_NE(Meta(), nullptr);
    EXPECT_EQ(Stored("DisplayLevelNumber"), 4);
    EXPECT_EQ(Stored(MetaManager::kMetaLevelNumberKey), 1);
    const int cash = Stored("Cash_");

    Run(std::string(kWalkIntoTheFirstBooth) + R"(tap OnClickViewContainerBtn
wait 1.2
tap OnClickUpgradeModelBtn
wait 0.5
tap OnClickUpgradeModelBtn
wait 0.5
)");
    // Flash's first step: two purchases of 100.
    EXPECT_EQ(Stored("FlashUpgradeLevel"), 1);
    EXPECT_EQ(Stored("FlashUpgradeProgress"), 0);
    EXPECT_EQ(Stored("Cash_"), cash - 200);
    EXPECT_EQ(Meta()->currentLevel->text(), "LEVEL 2");
    EXPECT_EQ(Meta()->currentSpeed->text(), "+10% SPEED");

    // Back out of the view and the booth; the race button comes once no booth is active.
    Run(R"(tap OnClickCloseContainerViewBtn
wait 1.2
joystick 1 0
wait 0.6
joystick 0 0
wait-for button OnClickRaceBtn 5
tap OnClickRaceBtn
wait-for scene Gameplay 10
wait-for button OnPlayBtnClick 20
tap OnPlayBtnClick
wait-for button OnBtnOkClicked 60
)");
    const std::vector<double> speeds = meter.Speeds();
    ASSERT_EQ(speeds.size(), 2u);
    for (double seconds : meter.Seconds()) EXPECT_GT(seconds, 0.5) << "a long enough stretch to measure";
    // Flash runs 8 units a second on Road; one level up is 10 % faster.
    EXPECT_NEAR(speeds[0], 8.0, 0.08);
    EXPECT_NEAR(speeds[1], 8.8, 0.09);
    EXPECT_NEAR(speeds[1] / speeds[0], 1.1, 0.012);
}

// ---- the yard's screens ----

// The shape's colour blended under `over` at its alpha, as the screen composes it.
engine::Rgba8 Under(engine::Color below, engine::Color over) {
    const float a = over.a;
    return engine::ToRgba8(
        {below.r * (1 - a) + over.r * a, below.g * (1 - a) + over.g * a, below.b * (1 - a) + over.b * a, 1});
}

engine::Vec2 OnScreen(engine::Vec3 world) {
    return engine::Camera::Main()->WorldToScreenPoint(world, engine::UI::ScreenSize());
}

bool ButtonDrawn(const shiftrace::testing::ScreenPixels& shot, std::string_view handler) {
    auto found = engine::UI::FindButtons(handler);
    if (found.empty()) {
        ADD_FAILURE() << handler << " is not on screen";
        return false;
    }
    engine::Button* b = found.front().button;
    const engine::UIRect r = engine::RectTransform::Of(b->gameObject())->WorldRect();
    const engine::Rgba8 seen = shot.AtScreen({r.xMin + r.width() * 0.08f, r.yMin + r.height() * 0.5f});
    const bool near = shiftrace::testing::Near(
        seen, engine::ToRgba8(b->gameObject().GetComponent<engine::Image>()->color), 12);
    if (!near) ADD_FAILURE() << handler << ": " << shiftrace::testing::Describe(seen);
    return near;
}

TEST_F(MetaDriverTest, TheYardShowsTheCharacterThroughTheWallInFrontOfItAndTheInfoAndUpgradePanels) {
    Launch(
        {{"_Level", 4}, {"DisplayLevelNumber", 4}, {"Cash_", 50}, {MetaManager::kMetaTutorialShownKey, 1}});
    Run(R"(wait-for scene Gameplay 10
wait-for button OnClickOpenMetaBtn 10
tap OnClickOpenMetaBtn
wait-for scene Meta 5
joystick 0 1
wait 1.0
joystick 1 0
wait 0.5
joystick 0 0
wait 0.3
)");
    MetaManager* meta = Meta();
    ASSERT_NE(meta, nullptr);
    auto* wall =
        engine::Runtime::Current().Find("GardenWallEast")->GetComponent<shiftrace::TransparentWall>();
    ASSERT_TRUE(wall->IsTransparent());
    const auto behind = TakeScreenshot(*launch, "meta_yard_see_through_wall");
    // The character's body shows through the wall drawn over it.
    engine::Transform* body = meta->playerController->transform().Find("Body");
    ASSERT_NE(body, nullptr);
    const auto* torso = body->gameObject().GetComponent<engine::ShapeRenderer>();
    const engine::Vec2 at = OnScreen(body->position());
    EXPECT_TRUE(shiftrace::testing::Near(behind.AtScreen(at), Under(torso->color, wall->_renderer->color), 6))
        << shiftrace::testing::Describe(behind.AtScreen(at));
    EXPECT_LT(behind.DominantShare(), 0.6);

    Run(R"(joystick -1 0
wait 0.5
joystick 0 1
wait 0.5
joystick -1 0
wait 0.9
joystick 0 0
wait-for button OnClickViewContainerBtn 5
wait 0.5
)");
    ASSERT_EQ(meta->activeContainer.Get(), meta->allContainers[0].Get());
    const auto info = TakeScreenshot(*launch, "meta_info_panel");
    EXPECT_TRUE(ButtonDrawn(info, "OnClickViewContainerBtn"));
    EXPECT_EQ(meta->displayName->text(), "ZIP DASHER");
    // The portrait wears the hero's level-0 skin.
    const engine::UIRect portrait = engine::RectTransform::Of(meta->displayImage->gameObject())->WorldRect();
    EXPECT_TRUE(
        shiftrace::testing::Near(info.AtScreen({portrait.xMin + 12, portrait.yMin + portrait.height() / 2}),
                                 engine::ToRgba8(meta->displayImage->color), 12));
    // The next level's gain in green, as its colour tag asks.
    const engine::UIRect next = engine::RectTransform::Of(meta->nextLevelSpeed->gameObject())->WorldRect();
    EXPECT_GT(info.Count({0, 255, 0, 255}, next), 50);

    Run(R"(tap OnClickViewContainerBtn
wait 1.2
tap OnClickUpgradeModelBtn
wait 0.3
)");
    ASSERT_TRUE(meta->upgradePanel->activeSelf());
    const auto offer = TakeScreenshot(*launch, "meta_upgrade_panel");
    EXPECT_TRUE(ButtonDrawn(offer, "OnClickRewardedUpgradeBtn"));
    EXPECT_TRUE(ButtonDrawn(offer, "OnClickUpgradePanelNoThanksBtn"));
    // The preview camera shows the hero's halo in its next level's colour: the ring around the form's drawing
    // fills a good part of the halo's square, and the current level's colour is gone from it.
    const shiftrace::ModelContainer& booth = *meta->allContainers[0];
    const engine::Color preview = booth.modelData->GetNextLevelSkin();
    const engine::ShapeRenderer& halo = *booth.containerDisplay.skin;
    EXPECT_EQ(halo.color, preview);
    EXPECT_EQ(engine::Camera::Main(), meta->upgradeCamera.Get());
    const engine::Vec3 centre = halo.transform().position();
    const float r = 0.5f * halo.size.x * halo.transform().lossyScale().x;
    const engine::Vec2 lo = OnScreen(centre - engine::Vec3{r, 0, r});
    const engine::Vec2 hi = OnScreen(centre + engine::Vec3{r, 0, r});
    const engine::UIRect square{lo.x, lo.y, hi.x, hi.y};
    const double area = static_cast<double>(square.width()) * square.height();
    ASSERT_GT(area, 100 * 100);
    EXPECT_GT(offer.Count(engine::ToRgba8(preview), square), area * 0.12);
    EXPECT_LT(offer.Count(engine::ToRgba8(booth.modelData->GetCurrentLevelSkin()), square), area * 0.01);
    EXPECT_EQ(Stored("Cash_"), 50);
}

// ---- content ----

TEST(MetaContentTest, AHeroAssetThatCannotBeUpgradedEndsTheLaunchNamingItsFileAndField) {
    struct Case {
        const char* from;
        const char* to;
        const char* says;
    };
    for (const Case& c : {Case{R"("price": 100,)", R"("price": 0,)", "upgrades[0].price: 0 is out of range"},
                          Case{R"("upgradesRequired": 2,)", R"("upgradesRequired": 0,)",
                               "upgrades[0].upgradesRequired: 0 is out of range"},
                          Case{R"("type": 1,)", R"("type": 2,)", "type: 2 is not Flash"},
                          Case{R"("type": 1,)", R"("type": 11,)", "type: 11 is no hero"}}) {
        SCOPED_TRACE(c.to);
        TempDir dir;
        const fs::path root = dir / "content";
        fs::copy(SHIFTRACE_CONTENT_DIR, root, fs::copy_options::recursive);
        const fs::path file = root / "Meta/Heroes/Flash.json";
        std::string text = ReadAll(file);
        const auto at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::string(c.from).size(), c.to);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        std::string error;
        EXPECT_FALSE(shiftrace::app::CheckContent(root, shiftrace::app::GameContentFiles(), &error));
        EXPECT_NE(error.find("Meta/Heroes/Flash.json"), std::string::npos) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

}  // namespace
