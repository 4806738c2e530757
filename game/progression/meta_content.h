#pragma once
#include <vector>

#include "engine/animation.h"
#include "engine/math.h"
#include "engine/render.h"
#include "engine/runtime.h"
#include "engine/ui.h"
#include "game/progression/meta_manager.h"

namespace shiftrace {

// The yard as the meta scene lays it out, in world units on the ground plane (x to the right of the screen,
// z up it). Walls are drawn leaning up the screen by their height, so a character just north of a wall
// stands behind it; the wall detector sits south of the character and high enough that its ray meets
// exactly the walls that cover the character.
namespace MetaYard {
inline constexpr engine::Vec3 kSpawn{0, 0, -4};
inline constexpr float kHalfWidth = 5.6f;  // centre line of the east and west walls
inline constexpr float kSouth = -8, kNorth = 34;
inline constexpr float kGardenWallZ = -1;  // a wall across the yard with a gate in the middle
inline constexpr float kGateHalfWidth = 1.6f;
inline constexpr float kWallHeight = 2.4f, kWallThickness = 0.5f;
inline constexpr float kLean = 0.8f;          // screen length of an upright thing per unit of its height
inline constexpr float kBoothColumnX = 3.3f;  // booths stand either side of the middle path
inline constexpr float kFirstRowZ = 3, kRowSpacing = 6;
inline constexpr float kCameraHeight = 14;
inline constexpr float kCameraSize = 9;      // the follow camera's half height in world units
inline constexpr float kCameraLead = -1.2f;  // the camera a little south: more of the yard ahead shows
// From the follow camera: 6 up and 5.4 south of the character, so the ray meets a wall 2.4 high up to 2.16
// south of the character, where its face (1.92 long, from the wall's south side) covers the character.
inline constexpr engine::Vec3 kDetectorOffset{0, -8, -5.4f - kCameraLead};
inline constexpr float kFocusHeight = 5;  // the view camera above a booth
inline constexpr float kUpgradeCameraSize = 3.6f;

// Booth i: column (even left, odd right) and row.
engine::Vec3 BoothPosition(int index);
}  // namespace MetaYard

// ---- small scene components of the yard ----

// Keeps its object above a target on the ground plane: the target's x and z plus the offset, after the
// target has moved.
class YardFollow : public engine::Component {
  public:
    engine::Ref<engine::GameObject> target;
    engine::Vec3 offset{};
    void LateUpdate() override;
};

// An orthographic camera that zooms as a perspective one would: its half height follows its height.
class HeightZoom : public engine::Component {
  public:
    float sizePerHeight = MetaYard::kCameraSize / MetaYard::kCameraHeight;
    void LateUpdate() override;
};

// Draws the character's shapes in front of what stands north of it and behind what stands south of it.
class YardDepth : public engine::Component {
  public:
    std::vector<engine::Ref<engine::ShapeRenderer>> renderers;
    std::vector<engine::Ref<engine::ArtRenderer>> drawings;  // after the shapes, in this order
    void LateUpdate() override;
};

// The yard character's drawing posed by parts: legs and arms swing and the head bobs with the walking speed,
// and the drawing faces the way it last walked across the screen.
class YardWalkPose : public engine::Component {
  public:
    engine::Ref<engine::ArtRenderer> drawing;
    engine::Ref<engine::Animator> animator;
    static constexpr float kStepsPerSecond = 2.2f;  // full strides a second at top speed
    void LateUpdate() override;

  private:
    float phase_ = 0;
};

// A booth hero at rest: its drawing stretches a little up the screen and back, feet planted, as if breathing.
// Drawn by a top-view camera, so the stretch is along z.
class IdleBreath : public engine::Component {
  public:
    float depth = 0.025f;     // the stretch at its fullest, a fraction of the drawing's height
    float perSecond = 0.45f;  // breaths a second
    float phase = 0;          // radians into a breath; booths start apart so they do not breathe in step
    void LateUpdate() override;
};

// A screen label over a point of the world (a booth's level sign), wherever the shown camera looks.
class WorldLabel : public engine::Component {
  public:
    engine::Ref<engine::GameObject> anchor;
    void LateUpdate() override;
};

// A part of a see-through wall that fades with it.
class MatchAlpha : public engine::Component {
  public:
    engine::Ref<engine::ShapeRenderer> source, target;
    void LateUpdate() override;
};

// A padlock that shows while the booth's hero is hidden.
class LockedSign : public engine::Component {
  public:
    engine::Ref<engine::GameObject> watched;
    std::vector<engine::Ref<engine::ShapeRenderer>> renderers;
    void LateUpdate() override;
};

// The on-screen joystick's knob follows the axes.
class JoystickView : public engine::Component {
  public:
    engine::Ref<engine::RectTransform> knob;
    float reach = 100;
    void LateUpdate() override;
};

// Draw order of a static yard shape standing at `baseZ` (the foot of what it shows).
int YardDrawOrder(float baseZ, int bias = 0);

// The meta scene: the yard with its walls, pickups and the ten hero booths in unlock order, the character,
// the follow, view and preview cameras, and the screens. Call inside a build scope (the scene builder does).
MetaManager* BuildMetaScene(engine::Runtime& rt);

// Adds the meta scene's builder and hands the race the heroes' records (once per process).
void RegisterMetaContent(engine::Runtime& rt);

}  // namespace shiftrace
