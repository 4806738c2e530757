/*
 * Builds the UI scene's screens in code and hands the parts that change during play to a UIManager
 * through its public fields. BuildGameUi creates a backdrop canvas and a main canvas, adds the
 * manager first, then runs one builder per screen, each storing its objects in the manager.
 * UIManager::Awake sizes its arrays from those fields, so they have to be filled by the time it
 * runs. Panels that belong to later stages are built and then switched off, and the manager turns
 * them on as the race goes. Child order is drawing order, which is why the builders are called in
 * that sequence. RegisterGameUiContent ties this to the UI scene and adds the camera shake to the
 * gameplay scene.
 */
#include "game/feedback/game_sounds.h"
#include "game/ui/ui_content.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <numbers>
#include <string>

#include "engine/animation.h"
#include "engine/tween.h"
#include "engine/ui.h"
#include "game/feedback/settings.h"
#include "game/flow/scenes.h"
#include "game/progression/filler_screen.h"
#include "game/progression/reward_claim_animation.h"
#include "game/progression/reward_clip_pose.h"
#include "game/progression/rewards_scroller_script.h"
#include "game/progression/shop_content.h"
#include "game/progression/upgrade_manager2.h"
#include "game/race/runner_controller_manager.h"
#include "game/ui/camera_shake.h"
#include "game/ui/panel_pop_in.h"
#include "game/ui/ui_builders.h"
#include "game/ui/ui_manager.h"

namespace shiftrace {

namespace {

using engine::Color;
using engine::GameObject;
using engine::Vec2;
using namespace UiBuild;

// Screen layout on the 1080 x 1920 portrait reference. The race's form buttons fill the bottom 310 units; the
// runners stand on the track about 690 units up, with the sky above them.
constexpr float kMenuBandHeight = 660;  // up to the track surface under the runners

// Dark text for labels that sit on gold plates, such as "TRY!" and the freeze hint.
constexpr Color kInk{0.1f, 0.1f, 0.12f, 1};
constexpr Color kGold{1, 0.8f, 0.15f, 1};
constexpr Color kPanel{0.08f, 0.1f, 0.2f, 0.85f};
constexpr Color kPlayGreen{0.2f, 0.72f, 0.3f, 1};
constexpr Color kSpeedBlue{0.15f, 0.5f, 0.95f, 1};
constexpr Color kFreezeCyan{0.2f, 0.75f, 0.9f, 1};
constexpr Color kBadgeRed{0.9f, 0.2f, 0.25f, 1};
constexpr Color kPlayerMarker{0.2f, 1, 0.3f, 1};  // the colour of the player's icon over its runner
// Indexed by marker number minus one: marker 1 is orange, marker 2 purple. A third opponent in
// BuildProgressBar would need a third colour here, or the lookup would read past the end.
constexpr Color kOpponentMarkers[] = {{1, 0.55f, 0.1f, 1}, {0.7f, 0.35f, 0.95f, 1}};

// A game UI button: bound to the controller's method, and it clicks.
engine::Button* HandlerButton(engine::Transform& parent, std::string label, const char* handler, Vec2 anchor,
                              Vec2 size, Vec2 position, Color color, int fontSize, engine::Ref<UIManager> ui,
                              void (UIManager::*method)()) {
    // The qualified name matters: an unqualified call would find this function itself and recurse
    // without end.
    engine::Button* b =
        UiBuild::HandlerButton(parent, std::move(label), handler, anchor, size, position, color, fontSize, ui, method);
    // The claim button is built directly with CreateButton, because its handler takes an argument,
    // so it does not get its click sound here.
    b->gameObject().AddComponent<PlaySfxOnBtn>()->clip = GameSounds::Click();
    return b;
}

// ---- clips of the booster buttons and bar: they pop in, shrink away, or pulse ----

constexpr float kShowSeconds = 0.3f;
// The show, hide and focus lengths serve both as clip lengths and as divisors in the poses, so
// changing one keeps the motion and the clip in step.
constexpr float kHideSeconds = 0.25f;
// One full sine wave per loop, so the pulse starts and ends at scale 1 and repeats without a jump.
constexpr float kFocusSeconds = 1.0f;

void SetScale(GameObject* go, float s) { go->transform().localScale = {s, s, 1}; }

// Gives a booster button three clips posed by a single callback that picks the motion from the
// clip's name. The focus clip loops, so it runs until another clip is played over it. The clips
// only change scale; whether the button takes presses is kept separately by
// UIManager::SetBoosterButtonLive.
engine::Animation* AddBoosterButtonClips(GameObject& button, const char* show, const char* hide) {
    auto* clip = button.AddComponent<engine::Animation>();
    clip->playAutomatically = false;
    clip->AddClip(hide, kHideSeconds);
    clip->AddClip(show, kShowSeconds);
    clip->AddClip(UIManager::kFocusAnimation, kFocusSeconds, engine::WrapMode::Loop);
    GameObject* go = &button;
    // Copied into strings so that the stored callback does not depend on the pointers passed in.
    const std::string showName = show, hideName = hide;
    // A name that is neither show nor hide is posed as the focus pulse. That pulse reaches 1.08 at
    // 0.25 s and 0.92 at 0.75 s. For the other two, time is capped at the clip's length, so a late
    // frame lands on the end pose: full size for show, zero for hide.
    AddRewardClipPose(button, *clip, [go, showName, hideName](std::string_view name, float t) {
        if (name == showName)
            SetScale(go, engine::EaseValue(engine::Ease::OutBack, std::min(1.f, t / kShowSeconds)));
        else if (name == hideName)
            SetScale(go, 1 - engine::EaseValue(engine::Ease::InQuad, std::min(1.f, t / kHideSeconds)));
        else
            SetScale(go, 1 + 0.08f * std::sin(2 * std::numbers::pi_v<float> * t / kFocusSeconds));
    });
    SetScale(go, 0);  // hidden until the race shows it
    return clip;
}

// The boost bar unfolds and folds in height only, keeping its full width. Showing eases out, while
// hiding is linear.
engine::Animation* AddBoostBarClips(GameObject& bar) {
    auto* clip = bar.AddComponent<engine::Animation>();
    clip->playAutomatically = false;
    clip->AddClip(UIManager::kHideSpeedBoost, kHideSeconds);
    clip->AddClip(UIManager::kShowSpeedBoost, kShowSeconds);
    GameObject* go = &bar;
    AddRewardClipPose(bar, *clip, [go](std::string_view name, float t) {
        const bool showing = name == UIManager::kShowSpeedBoost;
        // Halfway through hiding, at 0.125 s of 0.25, k is 0.5 and the bar stands at half height;
        // from 0.25 s on it stays at zero.
        const float k = std::min(1.f, t / (showing ? kShowSeconds : kHideSeconds));
        go->transform().localScale = {1, showing ? engine::EaseValue(engine::Ease::OutQuad, k) : 1 - k, 1};
    });
    // Flat, and so unseen, until SpeedBoost_Progress plays the show clip.
    go->transform().localScale = {1, 0, 1};
    return clip;
}

// A round count badge on a booster button's corner.
engine::Text* CountBadge(engine::Transform& button) {
    // The "1" is a placeholder. The returned text is what UIManager rewrites with the stored
    // count.
    engine::Image* badge = Box(button, "CountBadge", kTopRight, {84, 84}, {-6, -6}, kBadgeRed, "Badge");
    return Bold(Label(badge->transform(), "Count", "1", kCentre, {84, 84}, {}, 46));
}

// An icon drawn from its art as authored (the image's white leaves the drawing's own colours).
engine::Image* Icon(engine::Transform& parent, std::string name, const char* sprite, Vec2 anchor, Vec2 size,
                    Vec2 position, Color tint = kWhite) {
    // Since the aspect is preserved, the size is a box the drawing fits into, not the shape it is
    // stretched to.
    engine::Image* icon = Box(parent, std::move(name), anchor, size, position, tint, sprite);
    icon->preserveAspect = true;
    return icon;
}

// The "watch an ad" tag on a button: the play-triangle badge.
void AdTag(engine::Transform& button, Vec2 anchor, Vec2 position, float height) {
    // The width follows the height at 3:2, so a height of 80 gives a tag of 120 x 80 and 48 gives
    // 72 x 48.
    Icon(button, "AdTag", "Ad", anchor, {height * 1.5f, height}, position);
}

// ---- the screens ----

void BuildMenu(UIManager& ui, engine::Transform& canvas) {
    // Handlers hold a Ref instead of the reference passed in, so a press after the manager is gone
    // does nothing.
    engine::Ref<UIManager> ref(&ui);
    GameObject* menu = Group(canvas, "MainMenuPanel");
    ui.mainMenuPanel = menu;
    engine::Transform& m = menu->transform();

    // levelText is a list because the level is written in two places. The gameplay panel adds the
    // second entry, and SetLevelNumber updates both.
    ui.levelText.emplace_back(Label(m, "LevelTitle", "LEVEL 1", kTop, {900, 160}, {0, -330}, 120));
    Label(m, "Hint", "Match your form to the ground ahead!", kTop, {980, 70}, {0, -440}, 44, {0.85f, 0.9f, 1, 1});

    engine::Image* coins = Box(m, "CoinCounter", kTopRight, {330, 110}, {-195, -100}, kPanel, "CounterPill");
    engine::Image* coinIcon = Box(coins->transform(), "CoinIcon", kCentre, {96, 96}, {-115, 2}, kGold, "Coin");
    coinIcon->preserveAspect = true;
    // BuildGameUi later passes this icon's rectangle to the reward animation as the coin counter.
    ui.earningsCoinsIcon = &coinIcon->gameObject();
    ui.currencyText = Bold(Label(coins->transform(), "CurrencyText", "0", kCentre, {220, 90}, {40, 0}, 60));

    // The handler name and the method pointer are separate arguments that nothing ties together,
    // so renaming a handler means changing both.
    engine::Button* play = HandlerButton(m, "PLAY", "OnPlayBtnClick", kBottom, {600, 200}, {0, 300}, kPlayGreen,
                                         96, ref, &UIManager::OnPlayBtnClick);
    // With four letters at size 96 the label is taken as 0.64 x 96 x 4, about 246 units. Icon, gap
    // and label then make about 346, which puts the icon's centre near -130 and moves the label to
    // +50.
    IconBeforeLabel(*play, "Play", {86, 86});
    GameObject* upgrades = engine::UI::CreateObject("UpgradeBtnsBase", &m);
    Place(*upgrades, kBottom, {1000, 200}, {0, 520});
    // The upgrade row hangs under one object so that SetupLevelUI can show or hide it as a whole
    // by level.
    ui.UpgradeBtnsBase = upgrades;
    BuildMenuUpgradeRow(upgrades->transform());
    engine::Button* meta = HandlerButton(m, "HEROES", "OnClickOpenMetaBtn", kTopLeft, {280, 140}, {190, -640},
                                         {0.55f, 0.35f, 0.85f, 1}, 48, ref, &UIManager::OnClickOpenMetaBtn);
    IconBeforeLabel(*meta, "Home", {58, 58});
    // Kept so that ShowMetaBtn can hide the button until the level is high enough and the scene
    // has content. The shop button below is kept for the same kind of check.
    ui.metaBtn = &meta->gameObject();
    engine::Button* shop = HandlerButton(m, "SHOP", "OnClickOpenShopBtn", kTopRight, {280, 140}, {-190, -640},
                                         {0.95f, 0.6f, 0.1f, 1}, 48, ref, &UIManager::OnClickOpenShopBtn);
    IconBeforeLabel(*shop, "Coin", {62, 62}, kGold);
    ui.shopBtn = &shop->gameObject();
    // The switches' card covers the whole screen, so it hangs off the canvas, in front of the menu.
    Settings* settings = BuildSettingsPanel(canvas);
    // The button, unlike the card it opens, is a child of the menu, so it goes away with the menu
    // on Play.
    BuildSettingsButton(m, *settings, {-430, 860}, {140, 140});
}

// Builds the bar with a level badge at both ends and one marker per racer. The usable travel is
// the bar's width less kProgressBarInset, worked out in UIManager::Awake. Markers are exactly that
// inset wide and pivot on their left edge, so at full progress a marker's right edge meets the
// bar's right end at 760.
void BuildProgressBar(UIManager& ui, engine::Transform& panel) {
    engine::Image* bar = Box(panel, "ProgressBar", kTop, {760, 44}, {0, -225}, {0.1f, 0.12f, 0.2f, 0.8f}, "BarTrack");
    ui.ProgressBar = engine::RectTransform::Of(bar->gameObject());
    engine::Transform& b = bar->transform();
    engine::Image* current = Box(b, "CurrentLevel", kCentre, {100, 100}, {-440, 0}, kPlayGreen, "Badge");
    ui.currentLevelText = Bold(Label(current->transform(), "CurrentLevelText", "1", kCentre, {100, 100}, {}, 52));
    engine::Image* next = Box(b, "NextLevel", kCentre, {100, 100}, {440, 0}, {0.35f, 0.38f, 0.5f, 1}, "Badge");
    ui.nextLevelText = Bold(Label(next->transform(), "NextLevelText", "2", kCentre, {100, 100}, {}, 52));
    // Markers sit on the bar's left end and move right along it; drawn back to front, the player's last.
    const Vec2 markerSize{UIManager::kProgressBarInset, UIManager::kProgressBarInset};
    // Filled by racer id while the loop counts down, which separates the drawing order (2, 1, 0)
    // from the order the manager needs.
    engine::RectTransform* markers[3] = {};
    for (int i = 2; i >= 0; --i) {
        const Color c = i == 0 ? kPlayerMarker : kOpponentMarkers[i - 1];
        engine::Image* marker =
            Box(b, fmt::format("Marker{}", i), {0, 0.5f}, markerSize, {}, c, i == 0 ? "MarkerSelected" : "Marker");
        markers[i] = engine::RectTransform::Of(marker->gameObject());
        // The left-edge pivot makes an x of 0 mean "flush with the bar's start", matching the
        // travel that UpdateProgressBar computes.
        markers[i]->SetPivot({0, 0.5f});
        markers[i]->SetAnchoredPosition({0, 0});
        if (i == 0) Bold(Label(marker->transform(), "You", "YOU", kCentre, {120, 50}, {0, 62}, 34));
    }
    // Pushed in id order: PlayerProgress and UpdateProgressBar use the racer's id as the index,
    // with 0 as the player.
    for (auto* m : markers) ui.playerIcons.emplace_back(m);
}

// Builds the boost bar, the speed and freeze buttons and the freeze hint. Both buttons start at
// zero scale and not interactable, and UIManager shows and enables them together when the race
// allows it.
void BuildBoosters(UIManager& ui, engine::Transform& panel) {
    engine::Ref<UIManager> ref(&ui);

    // The remaining boost, under the progress bar while a boost runs.
    GameObject* bar = engine::UI::CreateObject("SpeedBoostBar", &panel);
    Place(*bar, kTop, {560, 74}, {0, -335});
    Box(bar->transform(), "Back", kCentre, {560, 74}, {}, {0.08f, 0.1f, 0.2f, 0.85f});
    // The fill is 20 units smaller than its back in both directions, leaving a 10 unit rim.
    // UpdateSpeedBoostFill drives its fill amount from 1 down to 0.
    engine::Image* fill = engine::UI::CreateImage(bar->transform(), "Fill", kSpeedBlue, {540, 54});
    fill->type = engine::ImageType::Filled;
    fill->fillMethod = engine::FillMethod::Horizontal;
    fill->fillOrigin = 0;
    fill->raycastTarget = false;
    ui.speedBoostFillImage = fill;
    Bold(Label(bar->transform(), "Caption", "SPEED BOOST", kCentre, {540, 60}, {}, 40));
    ui.speedBoostBar = AddBoostBarClips(*bar);

    // The button's own label is left empty; the icon and a separate caption take its place.
    engine::Button* speed = HandlerButton(panel, "", "OnClickSpeedBoostBtn", kBottomRight, {210, 210},
                                          {-150, 480}, kSpeedBlue, 84, ref, &UIManager::OnClickSpeedBoostBtn);
    speed->gameObject().name = "SpeedBoostBtn";
    Icon(speed->transform(), "Icon", "BoostBolt", kCentre, {120, 120}, {0, 22});
    speed->interactable = false;
    Label(speed->transform(), "Caption", "BOOST", kBottom, {210, 60}, {0, 40}, 38);
    ui.speedBoostCountText = CountBadge(speed->transform());
    // A child of the button, so it scales with the button's clips. UpdateSpeedBoostBtnUI decides
    // when it shows.
    engine::Image* tryIcon = Box(speed->transform(), "TryBoostIcon", kTopLeft, {130, 64}, {40, 10}, kGold);
    Label(tryIcon->transform(), "Text", "TRY!", kCentre, {130, 64}, {}, 38, kInk);
    AdTag(tryIcon->transform(), {0, 0.5f}, {-30, 0}, 48);
    tryIcon->gameObject().SetActive(false);
    ui.tryBoostIcon = &tryIcon->gameObject();
    // The manager keeps the Animation, not the Button. It reaches the button through the same
    // object when it has to enable or disable it.
    ui.speedBoostBtn = AddBoosterButtonClips(speed->gameObject(), UIManager::kShowSpeedBoostBtn,
                                             UIManager::kHideSpeedBoostBtn);

    engine::Button* freeze = HandlerButton(panel, "", "OnClickFreezeBtn", kBottomRight, {210, 210}, {-150, 740},
                                           kFreezeCyan, 110, ref, &UIManager::OnClickFreezeBtn);
    freeze->gameObject().name = "FreezeBtn";
    Icon(freeze->transform(), "Icon", "FreezeFlake", kCentre, {120, 120}, {0, 22});
    freeze->interactable = false;
    Label(freeze->transform(), "Caption", "FREEZE", kBottom, {210, 60}, {0, 40}, 38);
    ui.freezeBoostCountText = CountBadge(freeze->transform());
    ui.freezeBtn = AddBoosterButtonClips(freeze->gameObject(), UIManager::kShowFreezeBtn, UIManager::kHideFreezeBtn);

    // Parented to the panel and not to the freeze button, so the focus pulse does not scale the
    // hint. It shares the button's height and lies to its left, with the ">" pointing at it.
    engine::Image* tutorial = Box(panel, "FreezeBtnTutorial", kBottomRight, {500, 150}, {-520, 740}, kGold);
    Label(tutorial->transform(), "Text", "TAP TO FREEZE\nYOUR RIVALS! >", kCentre, {480, 140}, {}, 44, kInk);
    tutorial->gameObject().SetActive(false);
    ui.freezeBtnTutorial = &tutorial->gameObject();
}

void BuildGameplayPanel(UIManager& ui, engine::Transform& canvas) {
    engine::Ref<UIManager> ref(&ui);
    GameObject* panel = Group(canvas, "GameplayPanel");
    ui.gameplayPanel = panel;
    engine::Transform& p = panel->transform();
    engine::Button* retry = HandlerButton(p, "", "OnResetBtnClick", kTopLeft, {130, 130}, {100, -100},
                                          {0.3f, 0.34f, 0.48f, 1}, 44, ref, &UIManager::OnResetBtnClick);
    Icon(retry->transform(), "RetryIcon", "Retry", kCentre, {80, 80}, {});
    ui.RestartBtn = &retry->gameObject();
    ui.levelText.emplace_back(Label(p, "LevelText", "LEVEL 1", kTop, {520, 100}, {0, -100}, 64));
    BuildProgressBar(ui, p);
    BuildBoosters(ui, p);
    // Off until OnPlayBtnClick swaps the menu for it.
    panel->SetActive(false);
}

// The ribbons hang off the canvas and not the gameplay panel, because RaceFinished hides that
// panel at the very moment it shows a ribbon.
void BuildPositionTexts(UIManager& ui, engine::Transform& canvas) {
    struct Finish {
        const char* text;
        Color colour;
    };
    // The order is the meaning: SetPositionText shows entry 0 for position 1, entry 1 for position
    // 2 and so on. A further place needs a new entry and a higher loop limit.
    const Finish places[] = {
        {"1ST PLACE!", kGold}, {"2ND PLACE", {0.8f, 0.84f, 0.9f, 1}}, {"3RD PLACE", {0.85f, 0.55f, 0.3f, 1}}};
    for (int i = 0; i < 3; ++i) {
        engine::Image* ribbon =
            Box(canvas, fmt::format("Position{}", i + 1), kCentre, {820, 200}, {0, 380}, {0.08f, 0.1f, 0.2f, 0.85f},
                "Ribbon");
        Label(ribbon->transform(), "Text", places[i].text, kCentre, {800, 180}, {}, 110, places[i].colour);
        AddPanelPopIn(ribbon->gameObject());
        ribbon->gameObject().SetActive(false);
        ui.positionTexts.emplace_back(&ribbon->gameObject());
    }
}

void BuildLevelCompletePanel(UIManager& ui, engine::Transform& canvas) {
    engine::Ref<UIManager> ref(&ui);
    GameObject* panel = Group(canvas, "LevelCompletePanel");
    ui.levelCompletePanel = panel;
    engine::Transform& p = panel->transform();
    // Opaque, and it takes every tap so nothing of the race behind reacts.
    engine::UI::CreateImage(p, "Backdrop", {0.04f, 0.05f, 0.12f, 1});
    engine::Image* header = Box(p, "Header", kCentre, {1000, 170}, {0, 560}, {0.95f, 0.55f, 0.12f, 1}, "Header");
    Label(header->transform(), "Title", "LEVEL COMPLETE!", kCentre, {980, 150}, {0, 4}, 92);
    AddPanelPopIn(header->gameObject());
    Label(p, "Caption", "Stop the needle to multiply your coins", kCentre, {1000, 70}, {0, 430}, 42,
          {0.85f, 0.9f, 1, 1});
    ui.rewardsScrollerScript = BuildRewardsScroller(p, {0, 120});

    // The pressed button is the claim button itself.
    engine::Button* claim = engine::UI::CreateButton(p, "CLAIM", "OnLevelCompelte_ClaimBtn", {}, {640, 190},
                                                     kPlayGreen, [ref] {
                                                         if (UIManager* m = ref.Get())
                                                             m->OnLevelCompelte_ClaimBtn(m->claimRewardBtn.Get());
                                                     });
    // HandlerButton takes methods without arguments, so the placing, sprite and font size it would
    // have set are done by hand here.
    Place(claim->gameObject(), kCentre, {640, 190}, {0, -250});
    claim->gameObject().GetComponent<engine::Image>()->sprite = "Button";
    if (auto* text = claim->gameObject().GetComponentInChildren<engine::Text>(true)) text->fontSize = 84;
    AdTag(claim->transform(), kTopRight, {-40, 10}, 80);
    AddClaimButtonPulse(claim->gameObject());
    // The press handler looks this field up when the button is pressed, not when it is built, so
    // it is enough to set it here.
    ui.claimRewardBtn = claim;

    engine::Button* noThanks = HandlerButton(p, "NO THANKS", "OnLevelCompelte_NoThanks", kCentre, {440, 110},
                                             {0, -470}, {0.3f, 0.32f, 0.4f, 1}, 46, ref,
                                             &UIManager::OnLevelCompelte_NoThanks);
    // Kept because the manager blocks it while the claim's ad is pending and enables it again if
    // the ad ends without a reward.
    ui.noThanksBtn = noThanks;
    panel->SetActive(false);
}

// Runs as a gameplay scene builder. If there is no controller or camera it does nothing, and a
// camera that already has a shake does not get a second one.
void AttachCameraShake(engine::Runtime& rt) {
    // The race builder made the camera earlier in this scene's build.
    if (auto* controller = rt.FindObjectOfType<RunnerControllerManager>(true))
        if (engine::Camera* cam = controller->runnerCamera.Get())
            if (!cam->gameObject().GetComponent<CameraShake>()) cam->gameObject().AddComponent<CameraShake>();
}

}  // namespace

UIManager* BuildGameUi(engine::Runtime&) {
    // The menu's backdrop: dims the level and covers the race's form buttons until Play.
    engine::Canvas* bg = engine::UI::CreateCanvas("BgCanvas", 6);
    engine::Image* tint = engine::UI::CreateImage(bg->transform(), "Tint", {0.04f, 0.06f, 0.16f, 0.35f});
    // Catches touches that miss the menu's own buttons, so they do not reach the race's buttons
    // beneath.
    tint->raycastTarget = true;
    engine::Image* band = engine::UI::CreateImage(bg->transform(), "Band", {0.07f, 0.1f, 0.22f, 1});
    auto* bandRect = engine::RectTransform::Of(band->gameObject());
    // Anchored to the whole bottom edge, so a width of 0 means "as wide as the screen", and the
    // bottom pivot makes the height grow upward from the edge.
    bandRect->SetAnchors({0, 0}, {1, 0});
    bandRect->SetPivot({0.5f, 0});
    bandRect->SetSizeDelta({0, kMenuBandHeight});
    bandRect->SetAnchoredPosition({0, 0});

    engine::Canvas* canvas = engine::UI::CreateCanvas("GameUICanvas", 10);
    // Added before the screens are built, because the builders write straight into its fields and
    // their buttons refer to it.
    auto* ui = canvas->gameObject().AddComponent<UIManager>();
    // The backdrop has a canvas of its own, so Play can hide it with a single switch.
    ui->BgCanvas = &bg->gameObject();
    engine::Transform& c = canvas->transform();
    BuildMenu(*ui, c);
    BuildGameplayPanel(*ui, c);
    BuildPositionTexts(*ui, c);
    FillerScreen* boxes = BuildFillerScreen(c);
    ui->FillPanal = &boxes->gameObject();
    BuildLevelCompletePanel(*ui, c);
    BuildShop(c);
    // Last, so the flying coins and the earnings box are in front of every panel.
    engine::RectTransform* coinCounter =
        ui->earningsCoinsIcon ? engine::RectTransform::Of(*ui->earningsCoinsIcon) : nullptr;
    // Needs BuildMenu to have run, since that is where the coin icon is set; without an icon the
    // target is null.
    UserEngagementKit::BuildRewardClaimAnimation(c, coinCounter);
    return ui;
}

void RegisterGameUiContent(engine::Runtime&) {
    AddSceneBuilder(Scenes::UI, [](engine::Runtime& r) { BuildGameUi(r); });
    // The race's own builder for this scene has to come first: AttachCameraShake looks for a
    // finished controller and does not wait for one.
    AddSceneBuilder(Scenes::Gameplay, AttachCameraShake);
}

}  // namespace shiftrace
