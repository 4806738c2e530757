#pragma once
#include <string>

#include "engine/object.h"
#include "engine/ui.h"

// Small builders the game's screens share: objects placed by anchor, size and anchored position on the
// 1080 x 1920 portrait reference, and buttons bound by name to a controller's method.
namespace shiftrace::UiBuild {

inline constexpr engine::Vec2 kCentre{0.5f, 0.5f};
inline constexpr engine::Vec2 kTop{0.5f, 1};
inline constexpr engine::Vec2 kTopLeft{0, 1};
inline constexpr engine::Vec2 kTopRight{1, 1};
inline constexpr engine::Vec2 kBottom{0.5f, 0};
inline constexpr engine::Vec2 kBottomLeft{0, 0};
inline constexpr engine::Vec2 kBottomRight{1, 0};
inline constexpr engine::Color kWhite{1, 1, 1, 1};

inline engine::RectTransform* Place(engine::GameObject& go, engine::Vec2 anchor, engine::Vec2 size,
                                    engine::Vec2 position) {
    auto* r = engine::RectTransform::Of(go);
    r->SetAnchors(anchor, anchor);
    r->SetSizeDelta(size);
    r->SetAnchoredPosition(position);
    return r;
}

// An empty object stretched over its parent.
inline engine::GameObject* Group(engine::Transform& parent, std::string name) {
    engine::GameObject* go = engine::UI::CreateObject(std::move(name), &parent);
    engine::RectTransform::Of(*go)->Stretch();
    return go;
}

// A named sprite that takes no touches.
inline engine::Image* Box(engine::Transform& parent, std::string name, engine::Vec2 anchor, engine::Vec2 size,
                          engine::Vec2 position, engine::Color color, std::string sprite = "Panel") {
    engine::Image* image = engine::UI::CreateImage(parent, std::move(name), color, size);
    Place(image->gameObject(), anchor, size, position);
    image->sprite = std::move(sprite);
    image->raycastTarget = false;
    return image;
}

inline engine::Text* Label(engine::Transform& parent, std::string name, std::string value, engine::Vec2 anchor,
                           engine::Vec2 size, engine::Vec2 position, int fontSize, engine::Color color = kWhite) {
    engine::Text* text = engine::UI::CreateText(parent, std::move(value), {}, size, fontSize, color);
    text->gameObject().name = std::move(name);
    Place(text->gameObject(), anchor, size, position);
    return text;
}

// Numbers (counts, prices, amounts) in the bold face, so they read at a glance at any size.
inline engine::Text* Bold(engine::Text* text) {
    text->font = "Bold";
    return text;
}

// A button bound to one of `owner`'s methods under that method's name; it does nothing once the owner is gone.
template <class Owner>
engine::Button* HandlerButton(engine::Transform& parent, std::string label, const char* handler, engine::Vec2 anchor,
                              engine::Vec2 size, engine::Vec2 position, engine::Color color, int fontSize,
                              engine::Ref<Owner> owner, void (Owner::*method)()) {
    engine::Button* b = engine::UI::CreateButton(parent, std::move(label), handler, {}, size, color, [owner, method] {
        if (Owner* o = owner.Get()) (o->*method)();
    });
    Place(b->gameObject(), anchor, size, position);
    b->gameObject().GetComponent<engine::Image>()->sprite = "Button";
    if (auto* text = b->gameObject().GetComponentInChildren<engine::Text>(true)) text->fontSize = fontSize;
    return b;
}

// An icon drawn from its art left of a button's label, the label moved right to make room; the pair stays
// centred on the button.
inline engine::Image* IconBeforeLabel(engine::Button& button, std::string sprite, engine::Vec2 size,
                                      engine::Color tint = kWhite, float gap = 14) {
    engine::Transform& t = button.transform();
    engine::Image* icon = Box(t, "Icon", {0.5f, 0.5f}, size, {}, tint, std::move(sprite));
    icon->preserveAspect = true;
    if (auto* text = button.gameObject().GetComponentInChildren<engine::Text>(true)) {
        // The label's width as drawn is not known here; a rounded display face runs about 0.64 em a
        // capital in bold.
        const float labelWidth = 0.64f * static_cast<float>(text->fontSize) * static_cast<float>(text->text().size());
        const float total = size.x + gap + labelWidth;
        engine::RectTransform::Of(icon->gameObject())->SetAnchoredPosition({-total / 2 + size.x / 2, 0});
        auto* label = engine::RectTransform::Of(text->gameObject());
        label->SetAnchoredPosition({(size.x + gap) / 2, label->anchoredPosition().y});
    }
    return icon;
}

}  // namespace shiftrace::UiBuild
