#pragma once
#include "engine/object.h"
#include "engine/ui.h"

namespace shiftrace::testing {

// A w x h UI object centred at (x, y) on screen, anchored to the bottom-left corner of its parent.
inline engine::GameObject* PlacedWidget(engine::Transform& parent, float x, float y, float w, float h) {
    engine::GameObject* go = engine::UI::CreateObject("Box", &parent);
    auto* r = engine::RectTransform::Of(*go);
    r->SetAnchors({0, 0}, {0, 0});
    r->SetSizeDelta({w, h});
    go->transform().SetPosition({x, y, 0});
    return go;
}

inline engine::Image* PlacedImage(engine::Transform& parent, float x, float y, float w, float h, engine::Color c) {
    auto* img = PlacedWidget(parent, x, y, w, h)->AddComponent<engine::Image>();
    img->color = c;
    return img;
}

}  // namespace shiftrace::testing
