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

}  // namespace shiftrace::UiBuild
