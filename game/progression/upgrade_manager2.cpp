/*
 * Builds the menu's row of upgrade cards and runs it afterwards. The build half creates a manager
 * object and hidden cards, then adds the tutorial frame and hint. Start pairs the level's forms
 * with the cards by index and binds the purchase callbacks. A purchase comes back through those
 * callbacks, ends the tutorial, may boost the runner's speed and plays the feedback. The manager's
 * button and tutorial lists link the two halves, so the build has to fill them before Start runs.
 */
#include "game/progression/upgrade_manager2.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/player_prefs.h"
#include "engine/resources.h"
#include "engine/tween.h"
#include "engine/tween_ui.h"
#include "engine/ui.h"
#include "game/feedback/game_sounds.h"
#include "game/feedback/vibration_manager.h"
#include "game/flow/game_data_handler.h"
#include "game/flow/game_manager.h"
#include "game/race/runner_controller_manager.h"
#include "game/race/runner_data.h"
#include "game/ui/ui_manager.h"
#include "monetization/services/remote_config_manager.h"

namespace shiftrace {

namespace {

using engine::Color;
using engine::GameObject;
using engine::Vec2;
using Monetization::Runtime::RemoteConfig::RemoteConfigManager;

// Without a data handler the cash counts as 0, so callers need no null check of their own.
int Cash() {
    GameDataHandler* data = GameDataHandler::instance();
    return data ? data->GetCashValue() : 0;
}

}  // namespace

// ---- the manager ----

bool UpgradeManager2::IsUpgradeTutorialShown() {
    // A missing key reads as 0, so a new player counts as not having seen the tutorial.
    return engine::PlayerPrefs::GetInt(kUpgradeTutorialShownKey, 0) != 0;
}
void UpgradeManager2::SetIsUpgradeTutorialShown(bool value) {
    engine::PlayerPrefs::SetInt(kUpgradeTutorialShownKey, value ? 1 : 0);
}

// The first row made holds the slot, as the first of a manager becomes its instance.
void UpgradeManager2::Awake() {
    if (!UiMenuUpgrades::Current()) UiMenuUpgrades::Register(*this, *this);
}

void UpgradeManager2::Start() {
    // Read before the loop and the tutorial check, since both depend on it; UpgradeRunnerSpeed
    // uses the same stored value later.
    useOldUpgradeSystem = RemoteConfigManager::Configuration().MenuUpgradesCase;
    GameManager* gm = GameManager::instance();
    if (gm && gm->CurrentMission) {
        const std::vector<RunnerType>& forms = gm->CurrentMission->animalsToUse;
        engine::Ref<UpgradeManager2> self(this);
        // Stops at the shorter of the two lists: with 3 forms and 4 cards, the fourth card gets no
        // form and no callbacks here.
        for (std::size_t i = 0; i < forms.size() && i < allUpgradeBtns.size(); ++i) {
            MenuUpgradeBtn* button = allUpgradeBtns[i].Get();
            if (!button) continue;
            button->Initialize(forms[i], static_cast<int>(i));
            button->OnBuyWithCash = [self](RunnerType type) {
                if (UpgradeManager2* m = self.Get()) m->OnUpgradeWithCash(type);
            };
            button->OnBuyWithAd = [self](RunnerType type) {
                if (UpgradeManager2* m = self.Get()) m->OnUpgradeWithAd(type);
            };
            if (useOldUpgradeSystem) button->OldSystem_Initialize();
            button->ShowAdGfx(Cash());
        }
    }
    GameDataHandler* data = GameDataHandler::instance();
    const int cash = Cash();
    // The old rules lower the cash threshold from 400 to 100: with 250 coins the tutorial starts
    // under the old rules but not under the new ones.
    if (data && data->GetCurrentLevel() == kTutorialLevel &&
        ((useOldUpgradeSystem && cash >= kOldSystemTutorialCash) || cash >= kTutorialCash))
        ShowTutorial();
}

// The price is not deducted here; the method applies the effects of a purchase, then redraws the
// cash text and all the buttons, because a changed balance can alter what the other cards offer.
void UpgradeManager2::OnUpgradeWithCash(RunnerType type) {
    if (isInTutorialMode) HideTutorial();
    UpgradeRunnerSpeed(type);
    if (UIManager* ui = UIManager::Instance()) ui->SetCashTextValues();
    if (VibrationManager* v = VibrationManager::instance()) v->VibrateUpgradeBtn();
    if (AudioManager* audio = AudioManager::Instance()) audio->PlaySfx(GameSounds::Upgrade());
    UpdateAllBtnGfx();
}

// Same effects as a cash purchase, but without refreshing the cash text or the buttons, as nothing
// here touches the balance.
void UpgradeManager2::OnUpgradeWithAd(RunnerType type) {
    if (isInTutorialMode) HideTutorial();
    UpgradeRunnerSpeed(type);
    if (VibrationManager* v = VibrationManager::instance()) v->VibrateUpgradeBtn();
    if (AudioManager* audio = AudioManager::Instance()) audio->PlaySfx(GameSounds::Upgrade());
}

void UpgradeManager2::UpgradeRunnerSpeed(RunnerType type) {
    // Under the old rules a purchase gives no temporary speed boost from here; the sound and
    // vibration of the callers still play.
    if (useOldUpgradeSystem) return;
    if (RunnerControllerManager* controller = RunnerControllerManager::Instance())
        controller->AddTemporarySpeedBoost(type);
}

void UpgradeManager2::UpdateAllBtnGfx() {
    const int cash = Cash();
    for (auto& button : allUpgradeBtns)
        if (MenuUpgradeBtn* b = button.Get()) b->ShowAdGfx(cash);
}

void UpgradeManager2::ShowTutorial() {
    // Showing the tutorial does not set the saved flag. HideTutorial does, so a player who leaves
    // without buying can be shown it again.
    if (IsUpgradeTutorialShown()) return;
    isInTutorialMode = true;
    for (auto& go : tutorialObjects)
        if (GameObject* g = go.Get()) g->SetActive(true);
}

void UpgradeManager2::HideTutorial() {
    // Saved ahead of the mode check, so a call outside the tutorial also marks it as shown for
    // good.
    SetIsUpgradeTutorialShown(true);
    if (!isInTutorialMode) return;
    isInTutorialMode = false;
    for (auto& go : tutorialObjects)
        if (GameObject* g = go.Get()) g->SetActive(false);
}

// ---- the row's objects ----

namespace {

constexpr Vec2 kCentre{0.5f, 0.5f};
constexpr Vec2 kCardSize{230, 240};
constexpr float kCardSpacing = 250;
constexpr Vec2 kBuySize{200, 78};

constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kInk{0.1f, 0.1f, 0.12f, 1};
constexpr Color kCard{0.12f, 0.15f, 0.3f, 0.95f};
constexpr Color kGold{1, 0.8f, 0.15f, 1};
constexpr Color kCashGreen{0.2f, 0.72f, 0.3f, 1};
constexpr Color kAdViolet{0.55f, 0.3f, 0.9f, 1};

// The flash over a card when its upgrade is bought: it swells and fades, then switches itself off.
class UpgradeClaimFlash : public engine::Component {
  public:
    static constexpr float kSeconds = 0.45f;
    engine::Ref<engine::Image> glow;

    // Activating the object is what plays the flash. Scale and alpha are reset first, because the
    // previous run left them at 1.15 and 0.
    void OnEnable() override {
        engine::Image* image = glow.Get();
        if (!image) return;
        transform().localScale = {0.7f, 0.7f, 1};
        image->color.a = 0.9f;
        engine::Tween::Scale(transform(), engine::Vec3{1.15f, 1.15f, 1}, kSeconds)
            .SetEase(engine::Ease::OutQuad);
        Color clear = image->color;
        clear.a = 0;
        GameObject* go = &gameObject();
        engine::UITween::Colour(*image, clear, kSeconds).OnComplete([go] { go->SetActive(false); });
    }
};

// Both anchors sit at the parent's centre, so `position` is an offset from that centre and `size`
// does not depend on the parent's size.
engine::RectTransform* Place(GameObject& go, Vec2 size, Vec2 position) {
    auto* r = engine::RectTransform::Of(go);
    r->SetAnchors(kCentre, kCentre);
    r->SetSizeDelta(size);
    r->SetAnchoredPosition(position);
    return r;
}

engine::Image* Box(engine::Transform& parent, std::string name, Vec2 size, Vec2 position, Color color,
                   std::string sprite = "Panel") {
    GameObject* go = engine::UI::CreateObject(std::move(name), &parent);
    Place(*go, size, position);
    auto* image = go->AddComponent<engine::Image>();
    image->color = color;
    image->sprite = std::move(sprite);
    // These images are decoration: they must not catch pointer input meant for a button they lie
    // on.
    image->raycastTarget = false;
    return image;
}

engine::Text* Label(engine::Transform& parent, std::string name, std::string value, Vec2 size, Vec2 position,
                    int fontSize, Color color = kWhite) {
    engine::Text* text = engine::UI::CreateText(parent, std::move(value), {}, size, fontSize, color);
    text->gameObject().name = std::move(name);
    Place(text->gameObject(), size, position);
    return text;
}

// A buy button; its click is bound when the row is set up, its press and release scale the card.
engine::Button* BuyButton(engine::Transform& card, std::string name, Color color, MenuUpgradeBtn& owner) {
    GameObject* go = engine::UI::CreateObject(std::move(name), &card);
    // The cash and ad buttons share this spot, so just one of them should be active at a time. The
    // lower edge is 68 + 39 = 107 below the card's centre, 13 inside its border.
    Place(*go, kBuySize, {0, -68});
    auto* image = go->AddComponent<engine::Image>();
    image->color = color;
    image->sprite = "Button";
    auto* button = go->AddComponent<engine::Button>();
    engine::Ref<MenuUpgradeBtn> ref(&owner);
    button->onPointerDown.AddListener([ref] {
        if (MenuUpgradeBtn* b = ref.Get()) b->OnPointerDown();
    });
    button->onPointerUp.AddListener([ref] {
        if (MenuUpgradeBtn* b = ref.Get()) b->OnPointerUp();
    });
    return button;
}

MenuUpgradeBtn* BuildUpgradeCard(engine::Transform& row, int i, float x, const MenuUpgradeContent& content) {
    GameObject* card = engine::UI::CreateObject(fmt::format("UpgradeBtn{}", i), &row);
    Place(*card, kCardSize, {x, 0});
    auto* back = card->AddComponent<engine::Image>();
    back->color = kCard;
    back->sprite = "Panel";
    back->raycastTarget = false;
    auto* button = card->AddComponent<MenuUpgradeBtn>();
    button->price = content.price;
    button->oldPrice = content.oldPrice;
    engine::Transform& c = card->transform();

    Label(c, "Caption", "SPEED UP", {220, 40}, {0, 96}, 30, {0.85f, 0.9f, 1, 1});
    // One icon per hero form: the form's character on a disc of its colour, as on the race's form buttons.
    for (RunnerType type : kHeroRunnerTypes) {
        const RunnerDataScriptable* data = RunnerDataLibrary::Current().Get(type);
        // A form without data still gets an icon, in neutral grey.
        const Color colour = data ? data->displayColor.ToColor() : Color{0.6f, 0.6f, 0.6f, 1};
        engine::Image* icon =
            Box(c, fmt::format("Icon_{}", RunnerTypeName(type)), {96, 96}, {0, 26}, colour, "FormIcon");
        // The drawing in its own proportions (3 wide to 4 high), standing on the disc's lower rim.
        Box(icon->transform(), "Portrait", {63, 84}, {0, 2}, {1, 1, 1, 1},
            fmt::format("Forms/{}", RunnerTypeName(type)));
        // All the icons lie on the same spot and start hidden; the portrait is a child of its
        // icon, so the two are switched together.
        icon->gameObject().SetActive(false);
        // Each hero form is added to the list whatever the content says; `oldSelection` just
        // decides this flag.
        const bool drawable = std::find(content.oldSelection.begin(), content.oldSelection.end(), type) !=
                              content.oldSelection.end();
        button->allRunnerUpgrades.push_back({std::string(RunnerTypeName(type)), type, icon, drawable});
    }

    engine::Button* cash = BuyButton(c, "BuyWithCashBtn", kCashGreen, *button);
    Box(cash->transform(), "Coin", {50, 50}, {-58, 0}, kGold, "Coin")->preserveAspect = true;
    button->priceText = Label(cash->transform(), "Price", "0", {120, 70}, {22, 0}, 44);
    engine::Button* ad = BuyButton(c, "BuyWithAdBtn", kAdViolet, *button);
    Box(ad->transform(), "AdTag", {66, 44}, {-58, 0}, kWhite, "Ad")->preserveAspect = true;
    Label(ad->transform(), "Text", "FREE", {110, 70}, {32, 0}, 38);
    ad->gameObject().SetActive(false);
    button->buyWithCashBtn = cash;
    button->buyWithAdBtn = ad;

    engine::Image* glow = Box(c, "ClaimEffect", kCardSize + Vec2{30, 30}, {}, kGold, "Glow");
    // The image is handed over before the object is switched off, so the next activation finds it
    // and plays the flash.
    glow->gameObject().AddComponent<UpgradeClaimFlash>()->glow = glow;
    glow->gameObject().SetActive(false);
    button->claimEffect = &glow->gameObject();

    card->SetActive(false);
    return button;
}

}  // namespace

UpgradeManager2* BuildMenuUpgradeRow(engine::Transform& row, const MenuUpgradeContent& content,
                                     int formsInLevel) {
    // The manager sits beside the row: the game UI hides the row on early levels, and the row's set-up still
    // belongs to the level.
    engine::Transform* parent = row.parent() ? row.parent() : &row;
    GameObject* host = engine::UI::CreateObject("UpgradeManager2", parent);
    auto* manager = host->AddComponent<UpgradeManager2>();

    // A level with no forms is laid out as one card, and one with more than four as four.
    const int shown = std::clamp(formsInLevel, 1, kMenuUpgradeButtons);
    for (int i = 0; i < kMenuUpgradeButtons; ++i) {
        // Centres the shown cards around 0: for 3 forms the first three x values are -250, 0 and
        // 250. The `min` puts surplus cards on the last shown place, so the fourth is also at 250.
        const float x =
            (static_cast<float>(std::min(i, shown - 1)) - static_cast<float>(shown - 1) / 2) * kCardSpacing;
        manager->allUpgradeBtns.emplace_back(BuildUpgradeCard(row, i, x, content));
    }

    // The tutorial: a frame around the row and a call-out above it, under the row so they hide with it.
    const float rowWidth = static_cast<float>(shown) * kCardSpacing + 20;
    engine::Image* frame =
        Box(row, "TutorialFrame", {rowWidth, kCardSize.y + 30}, {}, kGold, "FrameSelected");
    frame->color.a = 0.35f;
    // Moved to the first place among the row's children so that the frame is drawn behind the
    // cards, which were created earlier.
    frame->transform().SetSiblingIndex(0);
    // The centre lies at 120 + 80 = 200 and half the height is 48, so the lower edge at 152 clears
    // the frame's top at 135.
    engine::Image* hint = Box(row, "TutorialHint", {560, 96}, {0, kCardSize.y / 2 + 80}, kGold);
    Label(hint->transform(), "Text", "UPGRADE YOUR SPEED!", {540, 90}, {}, 44, kInk);
    for (GameObject* go : {&frame->gameObject(), &hint->gameObject()}) {
        go->SetActive(false);
        manager->tutorialObjects.emplace_back(go);
    }
    return manager;
}

UpgradeManager2* BuildMenuUpgradeRow(engine::Transform& row) {
    MenuUpgradeContent content;
    engine::Runtime& rt = engine::Runtime::Current();
    // A failed load is logged and does not stop the build; the row is made from whatever `content`
    // then holds.
    if (auto result = rt.resources().LoadInto(MenuUpgradeContent::kPath, content); !result)
        engine::Debug::LogError(fmt::format("{}: {}", MenuUpgradeContent::kPath, result.error));
    GameManager* gm = GameManager::instance();
    // The current mission has to be set before this call for the layout to fit the level. Without
    // one the row is laid out for all four cards.
    const int forms = gm && gm->CurrentMission ? static_cast<int>(gm->CurrentMission->animalsToUse.size())
                                               : kMenuUpgradeButtons;
    return BuildMenuUpgradeRow(row, content, forms);
}

}  // namespace shiftrace
