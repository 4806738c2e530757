#pragma once
#include "engine/tween.h"
#include "engine/ui.h"

namespace engine {

// Tween shorthands for UI widgets; the widget is the target, so the tween ends with it.
namespace UITween {
Tween Fill(Image& image, float to, float duration);
Tween VerticalScroll(ScrollRect& view, float to, float duration);
Tween Colour(Graphic& graphic, Color to, float duration);
Tween Alpha(CanvasGroup& group, float to, float duration);
}  // namespace UITween

}  // namespace engine
