/*
 * Builds cards, text and buttons from plain images and a round sprite. RoundedBox and PillButton
 * lay flat rectangles and "Round" discs over one another in a single colour, so together they look
 * like one rounded shape. The parent image or button takes the taps, and the pieces hung below it
 * are switched out of tap handling. Title and Body share one text helper, and both button kinds
 * start from the same see-through button, so font and colour are set in one place for each.
 * Positions of the pieces are relative to the centre of their parent.
 */
#include "platform/phone_ui.h"

#include <algorithm>

namespace platform::phone_ui {

namespace {

// The pieces are decoration only: with raycastTarget off, a tap on one is left for the box or
// button that owns it. Without a sprite the image stays a plain coloured rectangle.
engine::Image* Piece(engine::Transform& parent, const char* name, engine::Color color, engine::Vec2 size,
                     engine::Vec2 position, const char* sprite = nullptr) {
    engine::Image* image = engine::UI::CreateImage(parent, name, color, size);
    engine::RectTransform::Of(image->gameObject())->SetAnchoredPosition(position);
    image->raycastTarget = false;
    if (sprite) image->sprite = sprite;
    return image;
}

// Fills `box` (its own rectangle being the middle band) out to round corners: a band across the full height
// and a disc in each corner.
void RoundCorners(engine::Image& box, engine::Color color, engine::Vec2 size, float radius) {
    engine::Transform& t = box.transform();
    const float r = std::clamp(radius, 0.f, std::min(size.x, size.y) * 0.5f);
    // For a 400 by 200 box with radius 30, the box itself is 400 by 140, this band is 340 by 200,
    // and the four 60-unit discs sit at (±170, ±70), filling the notches the two rectangles leave.
    Piece(t, "Band", color, {size.x - 2 * r, size.y}, {});
    const float x = size.x * 0.5f - r, y = size.y * 0.5f - r;
    for (const engine::Vec2 at :
         {engine::Vec2{-x, y}, engine::Vec2{x, y}, engine::Vec2{-x, -y}, engine::Vec2{x, -y}})
        Piece(t, "Corner", color, {2 * r, 2 * r}, at, "Round");
}

engine::Text* Copy(engine::Transform& parent, std::string value, engine::Vec2 position, engine::Vec2 size,
                   int fontSize, engine::Color color) {
    engine::Text* text = engine::UI::CreateText(parent, std::move(value), position, size, fontSize, color);
    text->font = kSystemFont;
    return text;
}

// Alpha 0 hides the button's own image while its full rectangle remains the hit area. The caption
// is looked up after creation because CreateButton is given neither font size nor text colour.
engine::Button* SeeThroughButton(engine::Transform& parent, std::string label, std::string handler,
                                 engine::Vec2 position, engine::Vec2 size, int fontSize, engine::Color text,
                                 std::function<void()> onClick) {
    engine::Button* b = engine::UI::CreateButton(parent, label, std::move(handler), position, size,
                                                 {0, 0, 0, 0}, std::move(onClick));
    if (auto* t = b->gameObject().GetComponentInChildren<engine::Text>(true)) {
        t->fontSize = fontSize;
        t->color = text;
        t->font = kSystemFont;
    }
    return b;
}

}  // namespace

engine::Image* RoundedBox(engine::Transform& parent, std::string name, engine::Color color, engine::Vec2 size,
                          engine::Vec2 position, float radius) {
    // Beyond half the shorter side the rectangles would get negative sizes. A 300 by 80 box asked
    // for radius 60 gets 40, so its band is 220 by 80. Sizes must not be negative, as clamp needs
    // its lower bound to be no greater than the upper.
    const float r = std::clamp(radius, 0.f, std::min(size.x, size.y) * 0.5f);
    engine::Image* box = engine::UI::CreateImage(parent, std::move(name), color, {size.x, size.y - 2 * r});
    auto* rect = engine::RectTransform::Of(box->gameObject());
    rect->SetAnchoredPosition(position);
    RoundCorners(*box, color, size, r);
    return box;
}

engine::Text* Title(engine::Transform& parent, std::string value, engine::Vec2 position, engine::Vec2 size,
                    int fontSize) {
    return Copy(parent, std::move(value), position, size, fontSize, kOnSurface);
}

engine::Text* Body(engine::Transform& parent, std::string value, engine::Vec2 position, engine::Vec2 size,
                   int fontSize) {
    return Copy(parent, std::move(value), position, size, fontSize, kOnSurfaceMuted);
}

engine::Button* PillButton(engine::Transform& parent, std::string label, std::string handler,
                           engine::Vec2 position, engine::Vec2 size, int fontSize,
                           std::function<void()> onClick, engine::Color face, engine::Color text) {
    engine::Button* b = SeeThroughButton(parent, std::move(label), std::move(handler), position, size,
                                         fontSize, text, std::move(onClick));
    engine::Transform& t = b->transform();
    // Half the height makes the ends full semicircles. At 520 by 140 the radius is 70, the middle
    // is 380 wide and the end discs are centred at ±190, reaching exactly ±260.
    const float r = size.y * 0.5f;
    // These are added after the button's caption and would cover it, hence the reordering below.
    // The max keeps the width at 0 when the button is narrower than it is high.
    Piece(t, "Face", face, {std::max(0.f, size.x - 2 * r), size.y}, {});
    Piece(t, "FaceLeft", face, {2 * r, 2 * r}, {-(size.x * 0.5f - r), 0}, "Round");
    Piece(t, "FaceRight", face, {2 * r, 2 * r}, {size.x * 0.5f - r, 0}, "Round");
    // The label in front of the face.
    if (auto* caption = b->gameObject().GetComponentInChildren<engine::Text>(true))
        caption->transform().SetAsLastSibling();
    return b;
}

engine::Button* TextButton(engine::Transform& parent, std::string label, std::string handler,
                           engine::Vec2 position, engine::Vec2 size, int fontSize,
                           std::function<void()> onClick) {
    return SeeThroughButton(parent, std::move(label), std::move(handler), position, size, fontSize, kAccent,
                            std::move(onClick));
}

}  // namespace platform::phone_ui
