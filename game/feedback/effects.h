#pragma once
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "engine/animation.h"
#include "engine/math.h"
#include "engine/routine.h"
#include "engine/runtime.h"
#include "engine/tween.h"
#include "engine/ui.h"
#include "game/feedback/general_utilities.h"

// Small self-running visual components placed on scene objects. None of them stores anything.
namespace shiftrace {

enum class Axis { x = 0, y = 1, z = 2 };

template <>
struct EnumTraits<Axis> {
    static constexpr std::array<EnumMember<Axis>, 3> members{
        {{"x", Axis::x}, {"y", Axis::y}, {"z", Axis::z}}};
};

// Code that makes a copy of a template object under a parent (the engine's templates are builders).
using ObjectTemplate = std::function<engine::GameObject*(engine::Transform* parent)>;

// Stars that twinkle one after another: each start replays a star's own animation at a random speed and
// turn, then waits a random while. Stars are expected to deactivate themselves when their animation ends.
class GlowStarsEffect : public engine::Component {
  public:
    std::vector<engine::Ref<engine::GameObject>> GlowStarsObjects;  // each with an Animator
    float MinDelayRange = 0.8f, MaxDelayRange = 1;
    float MinAnimatorRange = 0.25f, MaxAnimatorRange = 1;
    bool CanShow = false;

    void OnEnable() override;
    void OnDisable() override;

  private:
    engine::Routine StarLoop();
};

// An idle floating creature: every 2 to 5 s one of four motions (hover and spin, random turn, scale up and
// down, pulse) starts, possibly over another still running.
class SpiritAnimal : public engine::Component {
  public:
    float hoverDistance = 1;
    float hoverDuration = 1;
    engine::Vec3 referencePosition{};

    void Start() override;

  private:
    engine::Routine IdleLoop();
    engine::Routine HoverAndSpin();
    engine::Routine RandomTurn();
    engine::Routine ScaleUpAndDown();
    engine::Routine Pulse();
};

// A text whose colour fades from one colour of the list to the next, after a pause, for ever.
class ColorLerper : public engine::Component {
  public:
    int colorIndex = -1;
    engine::Ref<engine::Text> target;
    float delay = 10;
    float time = 5;
    bool pickInOrder = true;
    std::vector<engine::Color> colors{{1, 1, 1, 1}, {0, 1, 1, 1}, {1, 0.92156863f, 0.015686275f, 1},
                                      {0, 1, 0, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}};

    void Start() override;
    void SwitchColor();
    // The next colour (in order, or at random) and its index in colorIndex; the text's own colour when the
    // list is empty.
    engine::Color GetColor();
    void UpdateColor(engine::Color c);
};

// A message that shows and goes: its own clip calls SelfDestruct at its end.
class Toast : public engine::Component {
  public:
    engine::Ref<engine::Text> message;

    void SetMessage(std::string text);
    void SelfDestruct();
};

// Spins about one axis at `speed` degrees per second, after all per-frame updates. An axis that is none of
// x, y, z does not turn.
class RotateAround : public engine::Component {
  public:
    Axis axis = static_cast<Axis>(-1);
    float speed = 100;

    engine::Vec3 GetAxis() const;
    void LateUpdate() override;
};

struct AutoRotaterData {
    engine::Ref<engine::GameObject> ObjectToSpin;
    engine::Vec3 ObjectSpinSpeed{};  // degrees per frame
    bool ScaledTime = false;
};

// Turns each object by its Euler angles every frame (per frame, not per second); a scaled entry is multiplied
// by the time scale, so it stands still while the game is paused.
class AutoRotater : public engine::Component {
  public:
    std::vector<AutoRotaterData> RotateObjcets;
    void Update() override;
};

// Each time it is enabled: after DelayToCheck seconds of game time its object is destroyed (IsToDestroy)
// or deactivated.
class AutoDisablerOrDestroyer : public engine::Component {
  public:
    bool IsToDestroy = false;
    float DelayToCheck = 1;
    void OnEnable() override;

  private:
    engine::Routine CheckLater();
};

// Destroys its object once the object's clip-playing animation has stopped (or when it has none).
class DestroyOnAnimationComplete : public engine::Component {
  public:
    engine::Ref<engine::Animation> _animation;
    void Awake() override;
    void LateUpdate() override;
};

// A touch effect at every press of the primary pointer: a copy of the template under this transform at the
// pointer's screen position, gone when its animation ends.
class TouchFX : public engine::Component {
  public:
    ObjectTemplate touchFXTemplate;
    void Update() override;
};

}  // namespace shiftrace
