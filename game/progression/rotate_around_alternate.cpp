/*
 * Turns an object back and forth without end: Start picks the first direction, and each turn's
 * completion callback starts the opposite one. Fields are read when a turn begins, so a changed
 * angle, time or easing shows from the next turn in that direction.
 */
#include "game/progression/rotate_around_alternate.h"

#include "engine/tween_motion.h"

namespace shiftrace::UserEngagementKit {

void RotateAroundAlternate::Start() {
    if (startClockwise)
        ClockWise();
    else
        AntiClockWise();
}

void RotateAroundAlternate::ClockWise() {
    engine::Ref<RotateAroundAlternate> self(this);
    engine::Motion::RotateAdd(&gameObject(), engine::TweenArgs::Hash("z", -rotation, "time", time, "easetype",
                                                                     easetype, "oncomplete", [self] {
                                                                         // The chain of turns ends here once the component is
                                                                         // gone.
                                                                         if (self) self->AntiClockWise();
                                                                     }));
}

void RotateAroundAlternate::AntiClockWise() {
    engine::Ref<RotateAroundAlternate> self(this);
    engine::Motion::RotateAdd(
        &gameObject(),
        engine::TweenArgs::Hash("z", _rotation, "time", _time, "easetype", _easetype, "oncomplete", [self] {
            if (self) self->ClockWise();
        }));
}

}  // namespace shiftrace::UserEngagementKit
