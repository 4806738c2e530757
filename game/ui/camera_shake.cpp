#include "game/ui/camera_shake.h"

#include "engine/tween.h"

namespace shiftrace {

void CameraShake::Awake() { RaceCameraShake::Register(*this, *this); }

void CameraShake::ShakeOnSpeedBoost() {
    // A boost that follows another must not shake around an offset the first one left.
    Stop();
    engine::Tween::ShakePosition(transform(), 1.f, speedBoostShake, 10, 90.f, false, false).SetLoops(-1);
}

void CameraShake::Stop() { engine::Tween::KillTarget(transform(), true); }

}  // namespace shiftrace
