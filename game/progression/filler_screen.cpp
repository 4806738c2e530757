/*
 * Runs the screen that fills a reward box after a win, and builds the objects it consists of.
 * Start reads the stored fill and box index, picks the box and binds the buttons. StartFillUp then
 * stores the new state and FillUp animates towards it, after which CheckIfBoxIsFilled offers
 * either a plain continue or the full-box celebration. The buttons, and Start when no box is left,
 * leave through Close, which opens the level complete panel.
 */
#include "game/feedback/audio_manager.h"
#include "game/progression/filler_screen.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/player_prefs.h"
#include "engine/tween_callbacks.h"
#include "game/flow/game_data_handler.h"
#include "game/flow/game_manager.h"
#include "game/progression/reward_burst_animation.h"
#include "game/progression/reward_clip_pose.h"
#include "game/progression/rotate_around_alternate.h"
#include "game/ui/ui_manager.h"
#include "monetization/core/monetization_services.h"
#include "monetization/services/analytics_manager.h"

namespace shiftrace {

namespace {

using engine::PlayerPrefs::GetFloat;
using engine::PlayerPrefs::GetInt;
using engine::PlayerPrefs::SetFloat;
using engine::PlayerPrefs::SetInt;
using Monetization::Runtime::Analytics::Actions;
using Monetization::Runtime::Analytics::AnalyticsManager;

// Seconds the screen rests on the old fill before it begins to move.
constexpr float kFillStartDelay = 1.25f;

// The level just won: the counter has already moved on at the finish.
int WonLevel() {
    // With the counter at 6 this gives 5; without a data handler it gives 0.
    GameDataHandler* data = GameDataHandler::instance();
    return data ? data->GetCurrentLevel() - 1 : 0;
}

void ReportFillerScreen(const Actions& what) {
    AnalyticsManager::SendLevelActions("normal", WonLevel(), Actions{{"FillerScreen", what}});
}

void Show(const engine::Ref<engine::Button>& b) {
    if (engine::Button* button = b.Get()) button->gameObject().SetActive(true);
}

}  // namespace

// Rounds to the nearest whole percent, with halves going up: 0.34 gives "34%" and 0.125 gives
// "13%".
std::string FillerScreen::PercentageText(float fill) {
    return fmt::format("{}%", std::lround(static_cast<double>(fill) * 100.0));
}

void FillerScreen::Start() {
    // A missing key reads as -1, which marks the first run; the fill and the reward count then
    // both start at 0.
    if (GetFloat(kFillUpValueKey, -1) <= -1) {
        SetFloat(kFillUpValueKey, 0);
        SetFloat(kFillRewardKey, 0);
    }
    if (GetInt(kRewardsListValueKey, -1) < 0) SetInt(kRewardsListValueKey, 0);
    FillAmountValue = GetFloat(kFillUpValueKey, -1);
    CurrentRewardIndex = GetInt(kRewardsListValueKey, -1);
    // The index grows by one with each filled box, so after the last of eight boxes it is 8 and
    // equals the list size. The screen then closes before any listener is bound or fill started.
    if (CurrentRewardIndex >= static_cast<int>(AllRewardsList.size())) {
        Close();
        return;
    }
    CurrentReward = AllRewardsList[static_cast<std::size_t>(CurrentRewardIndex)];
    if (engine::GameObject* base = CurrentReward.fillBase.Get()) base->SetActive(true);
    // Shows the stored fill first, so the animation starts from where the last win left it.
    UpdateFillDisplay();

    // The listeners test this reference, so a click that comes after the screen is destroyed does
    // nothing.
    engine::Ref<FillerScreen> self(this);
    if (engine::Button* ok = BtnOk.Get())
        ok->onClick.AddListener(
            [self] {
                if (self) self->CloseAndReport("BtnOk");
            },
            "OnBtnOkClicked");
    if (engine::Button* unlock = BtnUnlock.Get())
        unlock->onClick.AddListener(
            [self] {
                if (self) self->OnBtnOkClicked_Reward();
            },
            "OnBtnOkClicked_Reward");
    if (engine::Button* no = BtnNoThanks.Get())
        no->onClick.AddListener(
            [self] {
                if (self) self->CloseAndReport("BtnNoThanks");
            },
            "BtnNoThanks");
    StartFillUp();
}

void FillerScreen::StartFillUp() {
    if (GameManager* manager = GameManager::instance()) manager->DisableFog();
    // The clamp drops any excess. The Copper Crate adds 0.34 per win, so its third win makes 1.02,
    // which becomes 1, and nothing carries over to the next box.
    FillAmountValueNew = std::clamp(FillAmountValue + CurrentReward.perWinIncrement, 0.f, 1.f);
    // Repeated float additions, such as five times 0.2, may miss 1 by a little; a sum that counts
    // as full is set to exactly 1.
    if (IsFull(FillAmountValueNew)) FillAmountValueNew = 1;
    // The win is stored before it is animated, so closing the app during the fill keeps it.
    if (IsFull(FillAmountValueNew)) {
        // A full box stores an empty fill and the next index. Only the stored values move on:
        // CurrentReward and CurrentRewardIndex still refer to the box on screen.
        SetFloat(kFillUpValueKey, 0);
        SetInt(kRewardsListValueKey, GetInt(kRewardsListValueKey, 0) + 1);
    } else {
        SetFloat(kFillUpValueKey, FillAmountValueNew);
    }
    StartRoutine(FillUp());
}

engine::Routine FillerScreen::FillUp() {
    co_await engine::WaitSeconds{kFillStartDelay};
    const engine::AudioSource* sound = FillingAudioSource.Get();
    // One step lasts as long as the fill sound, so each sound can end before the next begins.
    // Without a clip the wait is 0 seconds.
    const engine::WaitSeconds step{sound && sound->clip ? sound->clip->length() : 0.f};
    while (true) {
        // fillPerIncrement has to be above zero, or the value never climbs to its target and the
        // loop does not end.
        FillAmountValue = std::clamp(FillAmountValue + fillPerIncrement, 0.f, 1.f);
        UpdateFillDisplay();
        co_await step;
        // The tolerance absorbs rounding from the repeated additions, which could otherwise cost
        // an extra step. Setting the value to the target afterwards also removes any overshoot.
        if (FillAmountValue >= FillAmountValueNew - kFillTolerance) {
            FillAmountValue = FillAmountValueNew;
            UpdateFillDisplay();
            CheckIfBoxIsFilled();
            co_return;
        }
        // Played after the check, so the sound goes with each further step but not with the first
        // step or the finish.
        if (engine::AudioSource* s = FillingAudioSource.Get()) s->Play();
    }
}

// Chooses the ending from the final fill. The Wooden Crate gains 0.5 per win, so its first win
// ends with BtnOk and its second goes on to ShowCase.
void FillerScreen::CheckIfBoxIsFilled() {
    // The stored values already hold this outcome (StartFillUp).
    if (IsFull(FillAmountValue))
        StartRoutine(ShowCase());
    else
        Show(BtnOk);
}

engine::Routine FillerScreen::ShowCase() {
    if (engine::GameObject* vfx = VfxCameraObject.Get()) vfx->SetActive(true);
    // Holds the buttons back while the celebration plays; BuildFillerScreen sets this to 1.5
    // seconds.
    co_await engine::WaitSeconds{DelayWaitForVfx};
    // StartFillUp has already advanced the stored index, so 1 means the first box was just filled.
    // That box gets a relabelled BtnOk instead of the ad offer; later boxes read 2 or more and
    // show BtnUnlock and BtnNoThanks.
    if (GetInt(kRewardsListValueKey, 0) == 1) {
        if (engine::Text* t = BtnOkText.Get()) t->SetText(kClaimLabel);
        Show(BtnOk);
    } else {
        Show(BtnUnlock);
        Show(BtnNoThanks);
    }
}

// The picture and the number both come from FillAmountValue, so call this after each change to
// keep them in step.
void FillerScreen::UpdateFillDisplay() {
    if (engine::Image* fill = CurrentReward.fillImage.Get()) fill->SetFillAmount(FillAmountValue);
    if (engine::Text* t = percentageText.Get()) t->SetText(PercentageText(FillAmountValue));
}

void FillerScreen::OnBtnOkClicked() { Close(); }

void FillerScreen::OnBtnOkClicked_Reward() {
    engine::Ref<FillerScreen> self(this);
    // The ad closes over this screen; a reward that arrives once the screen is gone pays nothing.
    Monetization::Runtime::MonetizationServices::Ads::ShowRewarded(
        [self] {
            // Close only deactivates the screen, which leaves the reference valid, so the active
            // state has to be tested as well.
            if (self && self->gameObject().activeInHierarchy()) self->OnBtnOkClicked_Reward_Process();
        },
        kUnlockPlacement);
}

void FillerScreen::OnBtnOkClicked_Reward_Process() {
    SetFloat(kFillRewardKey, GetFloat(kFillRewardKey, 0) + 1);
    Close();
    // The trailing space is part of the key as sent; removing it would report under a different
    // key.
    ReportFillerScreen(Actions{{"OnFillerReward ", CurrentReward.title}});
}

void FillerScreen::CloseAndReport(const char* button) {
    Close();
    ReportFillerScreen(Actions(button));
}

// The object is deactivated, not destroyed, so callers can still read CurrentReward for their
// report afterwards.
void FillerScreen::Close() {
    if (UIManager* ui = UIManager::Instance()) ui->OpenLevelCompletePanel();
    gameObject().SetActive(false);
}

// ---- the screen's objects ----

namespace {

struct BoxLook {
    const char* title;
    float perWinIncrement;
    engine::Color colour;
};

// Eight boxes: with n filled the meta yard opens n + 2 of its ten containers.
constexpr std::array<BoxLook, 8> kBoxes{{
    {"Wooden Crate", 0.5f, {0.72f, 0.48f, 0.26f, 1}},
    {"Copper Crate", 0.34f, {0.85f, 0.45f, 0.2f, 1}},
    {"Iron Crate", 0.25f, {0.6f, 0.66f, 0.72f, 1}},
    {"Jade Crate", 0.25f, {0.25f, 0.75f, 0.5f, 1}},
    {"Silver Crate", 0.2f, {0.82f, 0.85f, 0.9f, 1}},
    {"Sapphire Crate", 0.2f, {0.25f, 0.45f, 0.95f, 1}},
    {"Golden Crate", 0.2f, {1, 0.78f, 0.15f, 1}},
    {"Star Crate", 0.2f, {0.85f, 0.35f, 0.95f, 1}},
}};

// Scales the colour channels but keeps alpha, so a darkened part stays as opaque as the original.
engine::Color Shade(engine::Color c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }

engine::RectTransform* Place(engine::GameObject& go, engine::Vec2 size, engine::Vec2 at) {
    auto* r = engine::RectTransform::Of(go);
    r->SetSizeDelta(size);
    r->SetAnchoredPosition(at);
    return r;
}

engine::Image* Picture(engine::Transform& parent, const char* name, engine::Color c, engine::Vec2 size,
                       engine::Vec2 at, const char* sprite = nullptr) {
    engine::Image* image = engine::UI::CreateImage(parent, name, c, size);
    engine::RectTransform::Of(image->gameObject())->SetAnchoredPosition(at);
    // These pictures are decoration and must not catch taps meant for the buttons.
    image->raycastTarget = false;
    if (sprite) image->sprite = sprite;
    return image;
}

// One box: a dim body that fills from the bottom in its bright colour, a lid, a band and its name.
FillerScreenItem BuildBox(engine::Transform& holder, const BoxLook& look, int index) {
    engine::GameObject* base = engine::UI::CreateObject(fmt::format("Box{}", index), &holder);
    // The boxes all share this spot in the holder, so each is built inactive and Start activates
    // just the current one.
    Place(*base, {460, 560}, {0, 0});
    Picture(base->transform(), "Body", Shade(look.colour, 0.35f), {420, 380}, {0, -40}, "RewardBoxBody");
    // Same size and position as Body, so the bright colour seems to rise inside the dim box.
    engine::Image* fill = Picture(base->transform(), "Fill", look.colour, {420, 380}, {0, -40});
    fill->type = engine::ImageType::Filled;
    fill->fillMethod = engine::FillMethod::Vertical;
    fill->fillOrigin = 0;
    fill->SetFillAmount(0);
    Picture(base->transform(), "Lid", Shade(look.colour, 0.7f), {460, 90}, {0, 170}, "RewardBoxLid");
    // Runs from the bottom of the body to the top of the lid: 445 high and centred on -7.5, it
    // spans -230 to 215. Moving or resizing either part means working this out again.
    Picture(base->transform(), "Band", {1, 1, 1, 0.3f}, {64, 445}, {0, -7.5f});
    engine::Text* name =
        engine::UI::CreateText(base->transform(), look.title, {0, -290}, {700, 80}, 56, {1, 1, 1, 1});
    name->gameObject().name = "Title";
    base->SetActive(false);
    FillerScreenItem item;
    item.title = look.title;
    item.fillBase = base;
    item.fillImage = fill;
    item.perWinIncrement = look.perWinIncrement;
    return item;
}

// The celebration: glints circling the box and sparks that burst out of it and fly back in, popping it.
engine::GameObject* BuildVfx(engine::Transform& parent, engine::GameObject& boxHolder) {
    engine::GameObject* vfx = engine::UI::CreateObject("VfxCameraObject", &parent);
    engine::RectTransform::Of(*vfx)->Stretch();
    Picture(vfx->transform(), "Glow", {1, 0.95f, 0.7f, 0.13f}, {620, 680}, {0, 120}, "Glow");
    engine::Text* opened =
        engine::UI::CreateText(vfx->transform(), "BOX FULL!", {0, 540}, {900, 80}, 56, {1, 1, 1, 1});
    opened->gameObject().name = "OpenedText";
    engine::GameObject* glints = engine::UI::CreateObject("Glints", &vfx->transform());
    Place(*glints, {10, 10}, {0, 120});
    constexpr int kGlints = 12;
    for (int i = 0; i < kGlints; ++i) {
        // Spaces the twelve glints 30 degrees apart on a circle of radius 350; glint 3, for
        // example, sits at (0, 350). Large and small ones alternate.
        const float a = 2 * 3.14159265f * static_cast<float>(i) / kGlints;
        const float size = i % 2 == 0 ? 46.f : 28.f;
        Picture(glints->transform(), "Glint", {1, 0.95f, 0.6f, 0.9f}, {size, size},
                {350 * std::cos(a), 350 * std::sin(a)}, "Glint");
    }
    // Sits on the parent of the glints, so the whole ring moves together.
    auto* rock = glints->AddComponent<UserEngagementKit::RotateAroundAlternate>();
    rock->time = 4;
    rock->rotation = 90;
    rock->_time = 4;
    rock->_rotation = 90;
    rock->easetype = rock->_easetype = engine::Ease::InOutSine;

    engine::GameObject* sparks = engine::UI::CreateObject("Sparks", &vfx->transform());
    Place(*sparks, {10, 10}, {0, 120});
    auto* burst = sparks->AddComponent<UserEngagementKit::RewardBurstAnimation>();
    burst->burstRadius = 330;
    burst->icon = "Spark";
    for (int i = 0; i < 10; ++i) {
        engine::Image* spark =
            Picture(sparks->transform(), "Spark", {1, 1, 0.75f, 1}, {34, 34}, {0, 0}, "Spark");
        spark->gameObject().SetActive(false);
        burst->Coins.emplace_back(&spark->gameObject());
    }
    burst->Target = &boxHolder;
    // The pop belongs to the holder and not to a single box, so one animation serves all eight.
    auto* pop = boxHolder.AddComponent<engine::Animation>();
    pop->playAutomatically = false;
    // The pose below divides by this same 0.2, so the two values must change together.
    pop->AddClip("BoxPop", 0.2f);
    engine::GameObject* holder = &boxHolder;
    AddRewardClipPose(boxHolder, *pop, [holder](std::string_view, float t) {
        // Half a sine wave over the clip: the scale is 1 at the start, 1.08 at 0.1 s and 1 again
        // at 0.2 s. The clamp keeps later times at the resting size.
        const float k = 1 + 0.08f * std::sin(3.14159265f * engine::Clamp01(t / 0.2f));
        holder->transform().localScale = {k, k, 1};
    });
    burst->popAnimation = pop;
    auto* whoosh = sparks->AddComponent<engine::AudioSource>();
    RouteToSfx(*whoosh);
    whoosh->clip = engine::AudioClip::Sweep("BoxOpen", 300, 1200, 0.4f, 0.35f);
    burst->brustsound = whoosh;
    auto* ping = sparks->AddComponent<engine::AudioSource>();
    RouteToSfx(*ping);
    ping->clip = engine::AudioClip::Tone("SparkPick", 2100, 0.03f, engine::ToneSegment::Wave::Sine, 0.2f);
    burst->PickSound = ping;
    // Stays off until ShowCase activates it for a full box.
    vfx->SetActive(false);
    return vfx;
}

engine::Button* ScreenButton(engine::Transform& parent, const char* label, const char* handler,
                             const char* name, engine::Vec2 at, engine::Vec2 size, engine::Color colour) {
    // The listener is bound at set-up, when the screen first shows.
    engine::Button* b = engine::UI::CreateButton(parent, label, handler, at, size, colour, {});
    // Clears whatever CreateButton bound, so that only the listeners added in Start answer a
    // click.
    b->onClick.RemoveAllListeners();
    b->gameObject().name = name;
    b->gameObject().GetComponent<engine::Image>()->sprite = "Button";
    // Hidden until the fill has ended, so the player cannot leave halfway; Show then reveals the
    // buttons that suit the outcome.
    b->gameObject().SetActive(false);
    return b;
}

}  // namespace

// Builds the screen under the given parent and returns it inactive. Start uses the references set
// here, so they have to be in place before the root is first shown.
FillerScreen* BuildFillerScreen(engine::Transform& parent) {
    using engine::UI;
    engine::GameObject* root = UI::CreateObject("FillPanal", &parent);
    engine::RectTransform::Of(*root)->Stretch();
    root->AddComponent<engine::Image>()->color = {0.05f, 0.06f, 0.13f, 1};
    auto* screen = root->AddComponent<FillerScreen>();

    engine::Text* heading =
        UI::CreateText(root->transform(), "REWARD BOX", {0, 640}, {900, 120}, 88, {1, 0.85f, 0.3f, 1});
    heading->gameObject().name = "Heading";

    engine::GameObject* holder = UI::CreateObject("BoxHolder", &root->transform());
    Place(*holder, {460, 560}, {0, 120});
    // The celebration takes the holder as its burst target, so the holder must be created first
    // and moved to the front afterwards.
    screen->VfxCameraObject = BuildVfx(root->transform(), *holder);
    holder->transform().SetAsLastSibling();  // in front of the celebration
    // The stored index picks from this list, so the order of kBoxes is the order in which boxes
    // are filled. Reordering it would make saved progress point to a different box.
    for (std::size_t i = 0; i < kBoxes.size(); ++i)
        screen->AllRewardsList.push_back(BuildBox(holder->transform(), kBoxes[i], static_cast<int>(i)));

    screen->percentageText = UI::CreateText(root->transform(), "0%", {0, -320}, {600, 120}, 96, {1, 1, 1, 1});
    screen->percentageText->gameObject().name = "PercentageText";

    engine::Button* ok = ScreenButton(root->transform(), "CONTINUE", "OnBtnOkClicked", "BtnOk", {0, -560},
                                      {560, 160}, {0.25f, 0.72f, 0.36f, 1});
    screen->BtnOk = ok;
    // The button is already inactive here, so the search has to include inactive objects.
    screen->BtnOkText = ok->gameObject().GetComponentInChildren<engine::Text>(true);
    screen->BtnOk->gameObject().GetComponentInChildren<engine::Text>(true)->fontSize = 60;
    // Covers much of the same area as BtnOk, which works because the two are shown for different
    // outcomes.
    engine::Button* unlock = ScreenButton(root->transform(), "UNLOCK  (AD)", "OnBtnOkClicked_Reward",
                                          "BtnUnlock", {0, -540}, {620, 170}, {0.96f, 0.55f, 0.12f, 1});
    unlock->gameObject().GetComponentInChildren<engine::Text>(true)->fontSize = 60;
    screen->BtnUnlock = unlock;
    engine::Button* no = ScreenButton(root->transform(), "No thanks", "BtnNoThanks", "BtnNoThanks", {0, -730},
                                      {420, 110}, {0.32f, 0.34f, 0.42f, 1});
    no->gameObject().GetComponentInChildren<engine::Text>(true)->fontSize = 44;
    screen->BtnNoThanks = no;

    auto* sound = root->AddComponent<engine::AudioSource>();

    RouteToSfx(*sound);
    // The length of this clip also sets the pace of FillUp, so a longer sound slows the fill.
    sound->clip = engine::AudioClip::Tone("BoxFill", 880, 0.06f, engine::ToneSegment::Wave::Triangle, 0.25f);
    screen->FillingAudioSource = sound;
    screen->DelayWaitForVfx = 1.5f;

    root->SetActive(false);
    return screen;
}

}  // namespace shiftrace
