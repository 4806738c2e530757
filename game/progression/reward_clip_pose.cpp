/*
 * Drives a pose function from an animation's clip and time each frame, and once more at the clip's
 * full length when playing ends, as the last frame seldom falls exactly on the end.
 */
#include "game/progression/reward_clip_pose.h"

namespace shiftrace {

void RewardClipPose::LateUpdate() {
    engine::Animation* a = clip.Get();
    if (!a || !pose || !a->isActiveAndEnabled()) {
        // Forgetting the playing state keeps a disabled animation from jumping to its end pose
        // when enabled again.
        wasPlaying_ = false;
        return;
    }
    if (a->IsPlaying()) {
        pose(a->CurrentClip(), a->time());
        wasPlaying_ = true;
    } else if (wasPlaying_) {
        // A clip that played to its end shows its last pose.
        pose(a->CurrentClip(), a->ClipLength(a->CurrentClip()));
        wasPlaying_ = false;
    }
}

RewardClipPose* AddRewardClipPose(engine::GameObject& go, engine::Animation& clip,
                                  RewardClipPose::PoseFn pose) {
    auto* p = go.AddComponent<RewardClipPose>();
    p->clip = &clip;
    p->pose = std::move(pose);
    return p;
}

}  // namespace shiftrace
