/*
 * Turns shop content data into the complete shop UI. The shorter BuildShop loads the content,
 * takes the drones from the race's controller and hands both to the longer one, which builds the
 * panel, the scroll view and its sections and stores the parts in the Shop component. Creation
 * order is display order, because the shop stacks sections in sibling order. The builders mostly
 * set up structure; the bundle buttons fill in their own texts and bind their clicks when they
 * start.
 */
#include "game/progression/shop_content.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "engine/render.h"
#include "engine/resources.h"
#include "engine/runtime.h"
#include "engine/ui.h"
#include "game/feedback/game_sounds.h"
#include "game/progression/shop_button.h"
#include "game/progression/shop_drone_button.h"
#include "game/race/runner_controller_manager.h"
#include "game/ui/ui_builders.h"

namespace shiftrace {

// An empty string means the value is accepted; a number such as 7 matches no case and gets the
// message.
std::string KnownShopButtonType::operator()(ShopButtonType type) const {
    switch (type) {
        case ShopButtonType::coin:
        case ShopButtonType::speedBoost:
        case ShopButtonType::freezeBoost:
            return {};
    }
    return fmt::format("{} is no bundle type (1 coin, 2 speedBoost, 3 freezeBoost)", static_cast<int>(type));
}

// Returns the first fault found, or an empty string. Speed bundles are limited because the
// boosters block shrinks to 400 units on early levels, which holds one row of 380 and so two
// cards.
std::string ShopContentFault(const ShopContent& content) {
    const auto speed = std::count_if(content.bundles.begin(), content.bundles.end(), [](const ShopBundle& b) {
        return b.type == ShopButtonType::speedBoost;
    });
    if (speed > ShopContent::kMaxSpeedBundles)
        return fmt::format("bundles: {} speed bundles (the boosters block holds {} on early levels)", speed,
                           ShopContent::kMaxSpeedBundles);
    for (std::size_t i = 0; i < content.droneNames.size(); ++i)
        if (content.droneNames[i].empty()) return fmt::format("droneNames[{}]: empty", i);
    return {};
}

// Gives one entry per slot of allDrones in the same order, because the index becomes the drone's
// id in the shop. A name missing from the content is numbered from 1, so index 2 reads "DRONE 3".
std::vector<ShopDrone> PlayerDrones(const ShopContent& content) {
    std::vector<ShopDrone> drones;
    // The race is built before the UI on every load; its controller may not be awake yet.
    const auto* controller = engine::Runtime::Current().FindObjectOfType<RunnerControllerManager>(true);
    // With no race controller the list is empty and the shop offers only the "NO DRONE" choice.
    if (!controller) return drones;
    for (std::size_t i = 0; i < controller->allDrones.size(); ++i) {
        ShopDrone drone;
        drone.name = i < content.droneNames.size() ? content.droneNames[i] : fmt::format("DRONE {}", i + 1);
        // A grey that stays when the slot is empty or its object has no ShapeRenderer.
        drone.color = {0.6f, 0.6f, 0.65f, 1};
        if (const engine::GameObject* go = controller->allDrones[i].Get())
            if (const auto* shape = go->GetComponent<engine::ShapeRenderer>()) drone.color = shape->color;
        // Empty slots are added too; skipping one would shift the ids of the drones after it.
        drones.push_back(std::move(drone));
    }
    return drones;
}

namespace {

using engine::Color;
using engine::GameObject;
using engine::Vec2;
using namespace UiBuild;

constexpr float kContentWidth = 1000;
constexpr float kHeaderHeight = 90;
// Two cards and the 20 units between them take 980 of the 1000 units of content width.
constexpr Vec2 kBundleSize{480, 360};
constexpr float kBundleRow = 380;  // a row of bundles with the room below it
constexpr Vec2 kDroneSize{230, 290};
// Leaves 20 units between cards. Four cards span 3 x 250 + 230 = 980, which is the most that fits
// kContentWidth.
constexpr float kDroneSpacing = 250;

constexpr Color kGold{1, 0.8f, 0.15f, 1};
constexpr Color kBackdrop{0.05f, 0.07f, 0.16f, 1};
constexpr Color kCard{0.12f, 0.15f, 0.3f, 1};
constexpr Color kWatchGreen{0.2f, 0.72f, 0.3f, 1};
constexpr Color kBarBack{0.05f, 0.06f, 0.12f, 1};

struct BundleLook {
    const char* title;
    const char* sprite;
    Color colour;
};

// Coin leaves the switch and shares the final return with values outside the enumeration, so a
// look is returned in every case.
BundleLook LookOf(ShopButtonType type) {
    switch (type) {
        case ShopButtonType::speedBoost:
            return {"SPEED BOOST", "SpeedBoost", {0.15f, 0.5f, 0.95f, 1}};
        case ShopButtonType::freezeBoost:
            return {"FREEZE", "FreezeBoost", {0.2f, 0.75f, 0.9f, 1}};
        case ShopButtonType::coin:
            break;
    }
    return {"COINS", "Coin", kGold};
}

// A button whose click its component binds when it first becomes active.
engine::Button* PlainButton(engine::Transform& parent, std::string name, std::string label, Vec2 size,
                            Vec2 position, Color color, int fontSize, float labelX = 0) {
    engine::Image* image = Box(parent, std::move(name), kCentre, size, position, color, "Button");
    image->raycastTarget = true;
    auto* button = image->gameObject().AddComponent<engine::Button>();
    image->gameObject().AddComponent<PlaySfxOnBtn>()->clip = GameSounds::Click();
    // Shifting the label by labelX also narrows it by twice that, which keeps its far edge on the
    // button's edge. For a width of 400 and labelX 30 the label is 340 wide and runs from -140 to
    // 200, leaving room for an icon on the left.
    Label(image->transform(), "Label", std::move(label), kCentre, {size.x - std::abs(labelX) * 2, size.y},
          {labelX, 0}, fontSize);
    return button;
}

// A section of the scroll content; the shop stacks them.
GameObject* Section(engine::Transform& content, std::string name, float height) {
    GameObject* go = engine::UI::CreateObject(std::move(name), &content);
    auto* r = Place(*go, kTop, {kContentWidth, height}, {});
    // With the pivot on the top edge, a later SetHeight extends the section downwards and leaves
    // its top in place.
    r->SetPivot({0.5f, 1});
    return go;
}

// Returns the header's rectangle so that the shop can keep it as a scroll reference.
engine::RectTransform* Header(engine::Transform& content, std::string name, std::string title) {
    GameObject* header = Section(content, std::move(name), kHeaderHeight);
    // A band across the section with the title on it.
    Box(header->transform(), "Band", kCentre, {kContentWidth, kHeaderHeight - 14}, {},
        {0.95f, 0.55f, 0.12f, 1}, "Header");
    Label(header->transform(), "Title", std::move(title), kCentre, {kContentWidth, kHeaderHeight}, {0, 2},
          60);
    return engine::RectTransform::Of(*header);
}

// The bundle's type, amount and ad count are copied into the ShopButton, which works from them
// alone afterwards. Type and amount also form its progress key, so two bundles equal in both share
// one count.
engine::RectTransform* BuildBundle(engine::Transform& parent, const ShopBundle& bundle, Vec2 position) {
    const BundleLook look = LookOf(bundle.type);
    engine::Image* card =
        Box(parent, fmt::format("Bundle_{}_{}", ShopButtonTypeName(bundle.type), bundle.rewardAmount), kTop,
            kBundleSize, position, kCard);
    engine::Transform& c = card->transform();
    auto* button = card->gameObject().AddComponent<ShopButton>();
    button->type = bundle.type;
    button->rewardAmount = bundle.rewardAmount;
    button->adCount = bundle.adCount;
    button->rewardIcon = look.sprite;

    Label(c, "Title", look.title, kCentre, {440, 60}, {0, 140}, 44, {0.85f, 0.9f, 1, 1});
    engine::Image* icon = Box(c, "Icon", kCentre, {130, 130}, {-120, 45}, look.colour, look.sprite);
    icon->preserveAspect = true;
    // Empty until ShopButton::Start writes the formatted amount.
    button->rewardAmountText = Bold(Label(c, "Amount", "", kCentre, {220, 110}, {80, 45}, 84));

    Box(c, "ProgressBack", kCentre, {400, 40}, {0, -50}, kBarBack);
    // 392 by 32 inside a 400 by 40 back, which leaves a 4 unit rim. The Filled type lets
    // SetFillAmount cut the bar to the progress without resizing it.
    engine::Image* fill = Box(c, "ProgressFill", kCentre, {392, 32}, {0, -50}, kWatchGreen);
    fill->sprite.clear();
    fill->type = engine::ImageType::Filled;
    fill->fillMethod = engine::FillMethod::Horizontal;
    fill->fillOrigin = 0;
    fill->SetFillAmount(0);
    button->adProgressBar = fill;
    // A placeholder; ShopButton::Start replaces it with the stored progress and the real ad count.
    button->adProgressText = Bold(Label(c, "Progress", "0/1", kCentre, {400, 40}, {0, -50}, 32));

    engine::Button* watch = PlainButton(c, "WatchAd", "WATCH", {400, 90}, {0, -125}, kWatchGreen, 46, 30);
    Box(watch->transform(), "AdTag", kCentre, {96, 64}, {-140, 0}, kWhite, "Ad")->preserveAspect = true;
    // Only stored here: ShopButton::Start adds the click listener through this reference.
    button->rewardButton = watch;
    return engine::RectTransform::Of(card->gameObject());
}

// Bundles two to a row from the top of `parent`, starting `top` units down; returns the rows used.
int BundleRows(engine::Transform& parent, const std::vector<const ShopBundle*>& bundles, float top,
               std::vector<engine::RectTransform*>* cards = nullptr) {
    // Even indices go left and odd ones right, at x -250 and 250. With `top` 0, three bundles get
    // y -180, -180 and -560: i / 2 is a whole-number division that gives the row, and half the
    // card height is added because the position is the card's centre.
    for (std::size_t i = 0; i < bundles.size(); ++i) {
        const float x = (i % 2 == 0 ? -1.f : 1.f) * (kBundleSize.x / 2 + 10);
        const float y = -(top + static_cast<float>(i / 2) * kBundleRow + kBundleSize.y / 2);
        engine::RectTransform* card = BuildBundle(parent, *bundles[i], {x, y});
        if (cards) cards->push_back(card);
    }
    // Rounds up, so three bundles take two rows and an empty list takes none.
    return static_cast<int>((bundles.size() + 1) / 2);
}

// A negative id builds the "no drone" choice: a dash in place of the picture, "USE" in place of
// "GET", no ad tag and no use of `colour`. The id and name are handed to the ShopDroneButton on
// the card.
void BuildDrone(engine::Transform& row, int id, const std::string& name, Color colour, float x) {
    engine::Image* card = Box(row, fmt::format("DroneBtn{}", id), kCentre, kDroneSize, {x, 0}, kCard);
    engine::Transform& c = card->transform();
    auto* drone = card->gameObject().AddComponent<ShopDroneButton>();
    drone->id = id;
    drone->droneName = name;
    if (id < 0) {
        engine::Image* none = Box(c, "Swatch", kCentre, {130, 70}, {0, 75}, {0.3f, 0.32f, 0.4f, 1});
        Label(none->transform(), "Text", "-", kCentre, {130, 70}, {}, 60);
    } else {
        // The drone as it flies beside the runner, in its own colour.
        Box(c, "Swatch", kCentre, {180, 150}, {0, 72}, colour, "Drone")->preserveAspect = true;
    }
    drone->droneNameText = Label(c, "Name", "", kCentre, {220, 60}, {0, 0}, 38);
    engine::Button* select =
        PlainButton(c, "SelectBtn", id < 0 ? "USE" : "GET", {200, 80}, {0, -90},
                    id < 0 ? Color{0.3f, 0.34f, 0.48f, 1} : kWatchGreen, 40, id < 0 ? 0 : 25);
    if (id >= 0) {
        Box(select->transform(), "AdTag", kCentre, {75, 50}, {-55, 0}, kWhite, "Ad")->preserveAspect = true;
    }
    drone->selectBtn = select;
}

}  // namespace

// Returns the shop with its panel hidden. `content` and `drones` are needed only during the call,
// since the finished objects hold copies of what they use.
Shop* BuildShop(engine::Transform& canvas, const ShopContent& content, std::span<const ShopDrone> drones) {
    GameObject* host = engine::UI::CreateObject("Shop", &canvas);
    engine::RectTransform::Of(*host)->Stretch();
    auto* shop = host->AddComponent<Shop>();

    GameObject* panel = engine::UI::CreateObject("ShopPanel", &host->transform());
    engine::RectTransform::Of(*panel)->Stretch();
    shop->panel = panel;
    engine::Transform& p = panel->transform();
    // Opaque, and it takes every tap: nothing of the menu or the paused race behind reacts.
    engine::Image* backdrop = engine::UI::CreateImage(p, "Backdrop", kBackdrop);
    // Without this, taps could pass through the backdrop to whatever lies behind the panel.
    backdrop->raycastTarget = true;
    Label(p, "Title", "SHOP", kTop, {600, 140}, {0, -110}, 110, kGold);
    Label(p, "Caption", "Watch ads to earn rewards", kTop, {900, 60}, {0, -205}, 40, {0.85f, 0.9f, 1, 1});
    engine::Ref<Shop> ref(shop);
    engine::Button* back = engine::UI::CreateButton(p, "BACK", Shop::kBackHandler, {}, {200, 110},
                                                    {0.3f, 0.34f, 0.48f, 1}, [ref] {
                                                        if (Shop* s = ref.Get()) s->OnClickBackBtn();
                                                    });
    Place(back->gameObject(), kTopLeft, {200, 110}, {130, -100});
    back->gameObject().GetComponent<engine::Image>()->sprite = "Button";
    back->gameObject().AddComponent<PlaySfxOnBtn>()->clip = GameSounds::Click();
    if (auto* text = back->gameObject().GetComponentInChildren<engine::Text>(true)) text->fontSize = 44;
    IconBeforeLabel(*back, "Back", {44, 44}, kWhite, 8);

    // The scroll view below the title; its own rectangle is the viewport.
    GameObject* view = engine::UI::CreateObject("Scroller", &p);
    auto* viewRect = engine::RectTransform::Of(*view);
    viewRect->Stretch();
    // On a stretched rectangle the size delta is relative to the parent: 80 narrower and 300
    // shorter. With a centred pivot, the shift of -110 then leaves 260 units free at the top for
    // the title and caption, and 40 at the bottom.
    viewRect->SetSizeDelta({-80, -300});
    viewRect->SetAnchoredPosition({0, -110});
    view->AddComponent<engine::RectMask2D>();
    auto* scroller = view->AddComponent<engine::ScrollRect>();
    GameObject* contentObject = engine::UI::CreateObject("Content", &view->transform());
    auto* contentRect = engine::RectTransform::Of(*contentObject);
    // Stretches across the viewport's width and hangs from its top edge, so position 0 shows the
    // first section. The height stays 0 until LayoutContent sets it.
    contentRect->SetAnchors({0, 1}, {1, 1});
    contentRect->SetPivot({0.5f, 1});
    contentRect->SetSizeDelta({0, 0});
    contentRect->SetAnchoredPosition({0, 0});
    scroller->content = contentRect;
    scroller->viewport = viewRect;
    shop->scroller = scroller;
    engine::Transform& content_ = contentObject->transform();

    // Pointers into content.bundles, used only while the cards are built. Grouping by type keeps
    // the order of the content within each group.
    std::vector<const ShopBundle*> speed, freeze, coins;
    for (const ShopBundle& b : content.bundles) {
        switch (b.type) {
            case ShopButtonType::speedBoost:
                speed.push_back(&b);
                break;
            case ShopButtonType::freezeBoost:
                freeze.push_back(&b);
                break;
            case ShopButtonType::coin:
                coins.push_back(&b);
                break;
        }
    }

    shop->boostersHeader = Header(content_, "BoostersHeader", "BOOSTERS");
    GameObject* boosters = Section(content_, "Boosters", 0);
    // Speed rows come first so that the freeze rows form the bottom of the block: on early levels
    // the shop can hide them and cut the height without leaving a hole. Two bundles of each type
    // put the freeze row at 380 and make the block 760 high.
    const int speedRows = BundleRows(boosters->transform(), speed, 0);
    std::vector<engine::RectTransform*> freezeCards;
    const int freezeRows =
        BundleRows(boosters->transform(), freeze, static_cast<float>(speedRows) * kBundleRow, &freezeCards);
    engine::RectTransform::Of(*boosters)->SetHeight(static_cast<float>(speedRows + freezeRows) * kBundleRow);
    shop->booster = engine::RectTransform::Of(*boosters);
    // The list Shop::UpdateScrollerContent walks to hide these cards on early levels.
    for (engine::RectTransform* card : freezeCards) shop->freezeBoosterBtns.emplace_back(card);

    Header(content_, "CoinsHeader", "COINS");
    GameObject* coinRows = Section(content_, "Coins", 0);
    engine::RectTransform::Of(*coinRows)->SetHeight(
        static_cast<float>(BundleRows(coinRows->transform(), coins, 0)) * kBundleRow);

    shop->dronesHeader = Header(content_, "DronesHeader", "DRONES");
    GameObject* droneRow = Section(content_, "Drones", kDroneSize.y);
    // One more than the drones, for the "NO DRONE" choice in the first place.
    const int droneButtons = static_cast<int>(drones.size()) + 1;
    // Centres the row around x 0: four buttons stand at -375, -125, 125 and 375.
    auto droneX = [droneButtons](int i) {
        return (static_cast<float>(i) - static_cast<float>(droneButtons - 1) / 2) * kDroneSpacing;
    };
    BuildDrone(droneRow->transform(), -1, "NO DRONE", {}, droneX(0));
    // The place is i + 1 because "NO DRONE" takes place 0, while the id stays i to match the
    // controller's slot.
    for (std::size_t i = 0; i < drones.size(); ++i)
        BuildDrone(droneRow->transform(), static_cast<int>(i), drones[i].name, drones[i].color,
                   droneX(static_cast<int>(i) + 1));

    // Needs the final heights of all sections, so it follows the last of them. It checks each
    // section's own active flag, so it also works while the panel is hidden, as it does when Open
    // runs it again.
    shop->LayoutContent();
    panel->SetActive(false);
    return shop;
}

Shop* BuildShop(engine::Transform& canvas) {
    ShopContent content;
    engine::Runtime& rt = engine::Runtime::Current();
    // A failed load is logged and the build goes on with whatever `content` holds at that point,
    // so the caller still gets a shop.
    if (auto result = rt.resources().LoadInto(ShopContent::kPath, content); !result)
        engine::Debug::LogError(fmt::format("{}: {}", ShopContent::kPath, result.error));
    const std::vector<ShopDrone> drones = PlayerDrones(content);
    return BuildShop(canvas, content, drones);
}

}  // namespace shiftrace
