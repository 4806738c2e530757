/*
 * Builds tweens over widget values: fill and scroll go through the widget's getter and setter, so
 * written values pass its own clamping, while colour and alpha are tweened directly as fields.
 */
#include "engine/tween_ui.h"

namespace engine::UITween {

Tween Fill(Image& image, float to, float duration) {
    // Captured by value, as the lambdas outlive the reference parameter.
    Image* p = &image;
    return Tween::To<float>([p] { return p->fillAmount(); }, [p](float v) { p->SetFillAmount(v); }, to, duration)
        .SetTarget(p);
}

Tween VerticalScroll(ScrollRect& view, float to, float duration) {
    ScrollRect* p = &view;
    return Tween::To<float>([p] { return p->verticalNormalizedPosition(); },
                            [p](float v) { p->SetVerticalNormalizedPosition(v); }, to, duration)
        .SetTarget(p);
}

Tween Colour(Graphic& graphic, Color to, float duration) { return Tween::Field(graphic, graphic.color, to, duration); }

Tween Alpha(CanvasGroup& group, float to, float duration) { return Tween::Field(group, group.alpha, to, duration); }

}  // namespace engine::UITween
