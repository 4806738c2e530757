/*
 * Holds the registered display as a plain pointer beside a tracked owner. Current hands the
 * pointer out only while that owner is alive, and a later Register replaces both.
 */
#include "game/flow/race_progress_ui.h"

namespace shiftrace {

namespace {
struct RaceProgressUISlot {
    engine::Ref<engine::Component> owner;
    RaceProgressUI* ui = nullptr;
};
}  // namespace

RaceProgressUI* RaceProgressUI::Current() {
    if (!engine::Runtime::HasCurrent()) return nullptr;
    auto& slot = engine::Runtime::Current().Static<RaceProgressUISlot>();
    return slot.owner.Get() ? slot.ui : nullptr;
}

void RaceProgressUI::Register(engine::Component& owner, RaceProgressUI& ui) {
    auto& slot = engine::Runtime::Current().Static<RaceProgressUISlot>();
    slot.owner = &owner;
    slot.ui = &ui;
}

}  // namespace shiftrace
