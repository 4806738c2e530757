/*
 * Animates a panel from fromScale to its resting scale each time it is enabled.
 */
#include "game/ui/panel_pop_in.h"

#include "engine/tween.h"

namespace shiftrace {

void PanelPopIn::OnEnable() {
    // Completing a running tween restores the resting scale, which From() takes as its end.
    engine::Tween::KillTarget(transform(), true);
    engine::Tween::Scale(transform(), fromScale, seconds)
        .From()
        .SetEase(engine::Ease::OutBack)
        .SetIgnoreTimeScale(true);
}

void PanelPopIn::OnDisable() { engine::Tween::KillTarget(transform(), true); }

PanelPopIn* AddPanelPopIn(engine::GameObject& panel) { return panel.AddComponent<PanelPopIn>(); }

}  // namespace shiftrace
