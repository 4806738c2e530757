#pragma once
// Physics on Box2D. Every scene simulates in one plane of the 3-D world:
//   ZY (side view, default): Box2D x = world z (forward), Box2D y = world y (up); gravity -9.81 on y.
//   XZ (ground plane):      Box2D x = world x, Box2D y = world z; no gravity.
// The third (off-plane) axis of a transform is carried along unchanged and never simulated. Rotation is
// simulated about the plane normal only; other rotation components of a transform are left as they are.
//
// Off-plane extent: each collider spans an interval on the off-plane axis (a box its size, a sphere and a
// capsule their radius, a convex shape its points). Contacts, triggers and queries require overlapping
// intervals, so parallel lanes on one track do not touch and a ray can pass over a low wall.
//
// Timing: transforms of static colliders, kinematic bodies and teleported dynamic bodies reach the physics
// world before each physics step (or on Physics::SyncTransforms()); after the step dynamic bodies write their
// position and rotation back. A collider takes its transform when it is switched on; one on a child of a rigid
// body keeps its offset from that body from then on.
//
// Cost: a static collider costs nothing per step while nothing moves it. It watches its transform
// (Transform::Watch); a write to its object's local pose or layer, to an ancestor's local pose, or a new
// parent for either puts it in the next sync, and only those, the colliders on bodies and the movers are
// looked at then, in creation order as a look at every collider would go. Rigid bodies watch their transforms
// the same way: only a written one is read to see whether code moved it. Pose fields take whole values only
// (their parts are read-only), so no write is missed. Step cost grows with moving things and written statics,
// not with the size of the level. Sphere queries and trigger tracking keep lists of the static shapes near
// the places last asked about (a static shape coming or going there drops them) and settle most distances
// directly, leaving to Box2D's distance solve only those too close to call, so their answers are the solve's.
//
// Triggers: entry and exit are found after each step and delivered after it, to every component of both
// objects (and of the attached rigid body's object when that is a parent). Handlers may create, destroy,
// enable and disable anything. Switching a collider off or deactivating its object while it is inside a
// volume sends the exit at the next physics step; destroying it sends no exit (as the usual game engines do).
// Trigger events need a Rigidbody or CharacterController on at least one side and a trigger on at least one.
//
// Query order: colliders come in creation order (the order their components were added); when more match
// than the buffer holds, the earliest created are kept.
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"

class b2Body;
class b2Fixture;

namespace engine {

class Rigidbody;
class Scene;

namespace physics_detail {
class System;
class World;
}  // namespace physics_detail

enum class PhysicsPlane { ZY, XZ };
enum class QueryTriggers { UseGlobal, Ignore, Collide };
enum class ForceMode { Force, Acceleration, Impulse, VelocityChange };
enum class CollisionFlags : std::uint32_t { None = 0, Sides = 1, Above = 2, Below = 4 };
inline CollisionFlags operator|(CollisionFlags a, CollisionFlags b) {
    return static_cast<CollisionFlags>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
inline bool HasFlag(CollisionFlags set, CollisionFlags f) {
    return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(f)) != 0;
}

// Bit values as in the usual game engines, so scene data can be carried over as numbers.
enum class RigidbodyConstraints : std::uint32_t {
    None = 0,
    FreezePositionX = 2,
    FreezePositionY = 4,
    FreezePositionZ = 8,
    FreezeRotationX = 16,
    FreezeRotationY = 32,
    FreezeRotationZ = 64,
    FreezePosition = 14,
    FreezeRotation = 112,
    FreezeAll = 126,
};
inline RigidbodyConstraints operator|(RigidbodyConstraints a, RigidbodyConstraints b) {
    return static_cast<RigidbodyConstraints>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
inline bool HasFlag(RigidbodyConstraints set, RigidbodyConstraints f) {
    return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(f)) == static_cast<std::uint32_t>(f);
}

// Layers 0..31 by name. Preset names: 0 "Default", 1 "TransparentFX", 2 "Ignore Raycast", 4 "Water", 5 "UI";
// the others are named by whoever uses them, with Physics::SetLayerName.
struct LayerMask {
    int value = 0;
    // -1 for an unknown name.
    static int NameToLayer(std::string_view name);
    // Empty for an unnamed or out-of-range layer.
    static std::string LayerToName(int layer);
    // Unknown names add nothing.
    static int GetMask(std::initializer_list<std::string_view> names);
    template <class... Names>
    static int GetMask(Names... names) {
        return GetMask({std::string_view(names)...});
    }
};

// Base of every shape. Switching it off (SetEnabled(false), or its object inactive) takes it out of the world.
class Collider : public Component, private PoseWatcher {
public:
    Collider();
    ~Collider() override;

    bool isTrigger() const { return isTrigger_; }
    void SetIsTrigger(bool value);
    // Friction (mixed as the geometric mean) and bounciness of the surface.
    float friction() const { return friction_; }
    void SetFriction(float value);
    float bounciness() const { return bounciness_; }
    void SetBounciness(float value);

    // The rigid body that carries this collider (on its object or a parent), or null for a static collider.
    Rigidbody* attachedRigidbody() const { return attached_; }
    // Position in creation order; queries report colliders sorted by it.
    std::uint64_t creationIndex() const { return serial_; }
    // In the physics world now (switched on, on an active object, with a valid shape).
    bool registered() const { return fixture_ != nullptr; }
    // The point of this collider nearest to `point` (the point itself when inside); `point` when not registered.
    Vec3 ClosestPoint(Vec3 point) const;

    void OnEnable() final;
    void OnDisable() final;
    void OnDestroy() final;

protected:
    // What a shape looks like in 3-D, for the plane mapping.
    enum class ShapeKind { Box, Sphere, Capsule, Convex };
    struct ShapeDesc {
        ShapeKind kind = ShapeKind::Box;
        Vec3 center{};
        Vec3 size{1, 1, 1};     // box
        float radius = 0.5f;    // sphere, capsule
        float height = 2.f;     // capsule
        int direction = 1;      // capsule axis: 0 x, 1 y, 2 z
        const std::vector<Vec3>* points = nullptr;  // convex, local space
    };
    virtual ShapeDesc Describe() const = 0;
    // Rebuilds the shape after a parameter change.
    void ShapeChanged();
    // Kinematic body of its own instead of a static one (the character mover).
    virtual bool OwnsMovingBody() const { return false; }

private:
    void PoseWritten() final;

    friend class physics_detail::System;
    friend class physics_detail::World;
    friend class Rigidbody;
    friend class CharacterController;

    bool isTrigger_ = false;
    float friction_ = 0.6f;
    float bounciness_ = 0.f;
    std::uint64_t serial_ = 0;

    physics_detail::World* world_ = nullptr;
    std::size_t worldIndex_ = 0;  // slot in the world's collider list
    Rigidbody* attached_ = nullptr;
    b2Body* ownBody_ = nullptr;   // the mover's kinematic body
    b2Fixture* fixture_ = nullptr;
    // Shape as built: rounding radius of the logical shape, sphere centre, off-plane extent.
    float logicalRadius_ = 0;
    bool isSphere_ = false;
    bool isCapsule_ = false;    // queries use the exact segment capA_-capB_ (body-local) rounded by logicalRadius_
    Vec2 capA_{}, capB_{};
    Vec3 sphereCenterLocal_{};  // body-local 2-D centre in x,y; off-plane offset in z
    float sphereRadius_ = 0;
    float offBase_ = 0;         // off-plane coordinate of the body's object
    float offCenter_ = 0;       // off-plane centre relative to offBase_
    float offHalf_ = 0;
    // Transform the shape was last built or synced from.
    Vec3 syncedPosition_{};
    Quat syncedRotation_{};
    Vec3 syncedScale_{1, 1, 1};
    int syncedLayer_ = 0;
    bool watched_ = false;  // a static shape: its transform tells the world when it or the layer is written
    bool dirty_ = false;    // written since the last sync; in the world's dirty list
};

class BoxCollider final : public Collider {
public:
    BoxCollider() = default;
    BoxCollider(Vec3 center, Vec3 size) : center_(center), size_(size) {}
    Vec3 center() const { return center_; }
    Vec3 size() const { return size_; }
    void SetCenter(Vec3 c);
    void SetSize(Vec3 s);

protected:
    ShapeDesc Describe() const override;

private:
    Vec3 center_{};
    Vec3 size_{1, 1, 1};
};

class SphereCollider final : public Collider {
public:
    SphereCollider() = default;
    SphereCollider(Vec3 center, float radius) : center_(center), radius_(radius) {}
    Vec3 center() const { return center_; }
    float radius() const { return radius_; }
    void SetCenter(Vec3 c);
    void SetRadius(float r);

protected:
    ShapeDesc Describe() const override;

private:
    Vec3 center_{};
    float radius_ = 0.5f;
};

// Upright capsule by default (direction 1 = y); a rounded shape that does not catch on seams between boxes.
class CapsuleCollider final : public Collider {
public:
    CapsuleCollider() = default;
    CapsuleCollider(Vec3 center, float radius, float height, int direction = 1)
        : center_(center), radius_(radius), height_(height), direction_(direction) {}
    Vec3 center() const { return center_; }
    float radius() const { return radius_; }
    float height() const { return height_; }
    int direction() const { return direction_; }
    void SetCenter(Vec3 c);
    void SetRadius(float r);
    void SetHeight(float h);
    void SetDirection(int axis);

protected:
    ShapeDesc Describe() const override;

private:
    Vec3 center_{};
    float radius_ = 0.5f;
    float height_ = 2.f;
    int direction_ = 1;
};

// Convex hull of local points, as seen in the scene's plane (at most 8 corners after projection).
// With fewer than 3 distinct projected corners the collider has no shape and stays out of the world.
class ConvexCollider : public Collider {
public:
    ConvexCollider() = default;
    explicit ConvexCollider(std::vector<Vec3> points) : points_(std::move(points)) {}
    const std::vector<Vec3>& points() const { return points_; }
    void SetPoints(std::vector<Vec3> points);

protected:
    ShapeDesc Describe() const override;

private:
    std::vector<Vec3> points_;
};

// A ramp filling the box (center, size) that rises along local +z: low edge at -z, high edge at +z.
// Rotate the object 180 degrees about y for a downward slope.
class WedgeCollider final : public ConvexCollider {
public:
    WedgeCollider() : WedgeCollider(Vec3{}, Vec3{1, 1, 1}) {}
    WedgeCollider(Vec3 center, Vec3 size);
    Vec3 center() const { return center_; }
    Vec3 size() const { return size_; }
    void Set(Vec3 center, Vec3 size);

private:
    Vec3 center_{};
    Vec3 size_{1, 1, 1};
};

class Rigidbody final : public Component, private PoseWatcher {
public:
    Rigidbody() = default;
    ~Rigidbody() override;

    // Velocity in world units per second; the off-plane component is always 0.
    Vec3 velocity() const;
    void SetVelocity(Vec3 v);
    // Degrees per second about the plane normal, as a world vector along that normal.
    Vec3 angularVelocity() const;
    void SetAngularVelocity(Vec3 degPerSecond);

    float mass() const { return mass_; }
    void SetMass(float m);
    bool useGravity() const { return useGravity_; }
    void SetUseGravity(bool v);
    bool isKinematic() const { return isKinematic_; }
    // Kinematic bodies follow their transform; switching to dynamic hands them to the simulation.
    void SetKinematic(bool v);
    float drag() const { return drag_; }
    void SetDrag(float d);
    float angularDrag() const { return angularDrag_; }
    void SetAngularDrag(float d);
    RigidbodyConstraints constraints() const { return constraints_; }
    // The off-plane position and the off-plane rotations are always frozen.
    void SetConstraints(RigidbodyConstraints c);
    bool freezeRotation() const;
    void SetFreezeRotation(bool v);

    // World position of the body (the transform's until the first step).
    Vec3 position() const;
    // Teleports the body and its transform at once (moving the transform alone takes effect at the next step).
    void SetPosition(Vec3 p);
    bool IsSleeping() const;
    void WakeUp();

    // Force: over one step. Acceleration: force x mass. Impulse: at once. VelocityChange: impulse x mass.
    // Ignored on kinematic bodies and while not in the world.
    void AddForce(Vec3 force, ForceMode mode = ForceMode::Force);
    // Push away from `center`: the strength falls off linearly to 0 at `radius` (radius 0: full strength at any
    // distance, none beyond a positive radius), applied at the body's surface point nearest the centre (its
    // centre of mass when inside or without colliders), along the direction from the centre moved down by
    // `upwardsModifier` to that point.
    void AddExplosionForce(float force, Vec3 center, float radius, float upwardsModifier = 0,
                           ForceMode mode = ForceMode::Force);

    void OnEnable() final;
    void OnDisable() final;

private:
    friend class physics_detail::System;
    friend class physics_detail::World;
    friend class Collider;

    void ApplySettings();
    void ApplyMass();
    void PoseWritten() final { dirty_ = true; }

    float mass_ = 1.f;
    bool useGravity_ = true;
    bool isKinematic_ = false;
    float drag_ = 0.f;
    float angularDrag_ = 0.05f;
    RigidbodyConstraints constraints_ = RigidbodyConstraints::None;
    Vec3 pendingVelocity_{};
    Vec3 pendingAngular_{};

    physics_detail::World* world_ = nullptr;
    std::size_t worldIndex_ = 0;
    b2Body* body_ = nullptr;
    std::vector<Collider*> colliders_;
    // Pose last written to or read from the transform, to notice code moving the object.
    Vec3 syncedPosition_{};
    Quat syncedRotation_{};
    float syncedAngle_ = 0;
    float frozenU_ = 0, frozenV_ = 0;  // in-plane coordinates held by position constraints
    bool watched_ = false;  // its transform tells the world when it or an ancestor is written
    bool dirty_ = true;     // written since the last sync: code may have moved the object
};

// Moves by a requested delta and stops at solid colliders, sliding along them. It is a collider (an upright
// capsule) on a kinematic body of its own, so it sets off trigger volumes; it does not use a Rigidbody.
class CharacterController final : public Collider {
public:
    CharacterController() = default;
    CharacterController(Vec3 center, float radius, float height) : center_(center), radius_(radius), height_(height) {}
    Vec3 center() const { return center_; }
    float radius() const { return radius_; }
    float height() const { return height_; }
    void SetCenter(Vec3 c);
    void SetRadius(float r);
    void SetHeight(float h);
    // Gap kept to what it stops at.
    float skinWidth = 0.01f;

    // Moves the object at once (transform and body). The off-plane part is applied unchecked.
    // Not registered (off, inactive): nothing moves and None is returned.
    CollisionFlags Move(Vec3 motion);
    CollisionFlags collisionFlags() const { return flags_; }
    bool isGrounded() const { return HasFlag(flags_, CollisionFlags::Below); }
    // Velocity of the last move over the frame time.
    Vec3 velocity() const { return velocity_; }

protected:
    ShapeDesc Describe() const override;
    bool OwnsMovingBody() const override { return true; }

private:
    Vec3 center_{0, 1, 0};
    float radius_ = 0.5f;
    float height_ = 2.f;
    CollisionFlags flags_ = CollisionFlags::None;
    Vec3 velocity_{};
};

struct RaycastHit {
    Collider* collider = nullptr;
    Vec3 point{};
    Vec3 normal{};
    float distance = 0;
    Rigidbody* rigidbody() const { return collider ? collider->attachedRigidbody() : nullptr; }
    Transform* transform() const { return collider ? &collider->transform() : nullptr; }
};

namespace Physics {
inline constexpr int AllLayers = ~0;
inline constexpr int IgnoreRaycastLayer = 1 << 2;
inline constexpr int DefaultRaycastLayers = ~IgnoreRaycastLayer;
inline constexpr float Infinity = std::numeric_limits<float>::infinity();

// The plane of a scene's world; call while building the scene (colliders already in it are rebuilt, bodies
// lose their velocity). Resets the gravity to the plane's default.
void SetScenePlane(Scene& scene, PhysicsPlane plane);
PhysicsPlane ScenePlane(Scene& scene);
// Gravity of a scene's world; the off-plane component is dropped.
void SetGravity(Scene& scene, Vec3 gravity);
Vec3 Gravity(Scene& scene);

// Layer collision matrix: ignored pairs neither touch nor trigger. Bad layers are ignored.
void IgnoreLayerCollision(int a, int b, bool ignore = true);
bool GetIgnoreLayerCollision(int a, int b);
// Names a layer (0..31); false for a bad layer or an empty name.
bool SetLayerName(int layer, std::string_view name);

// What UseGlobal means in queries (true at start).
bool queriesHitTriggers();
void SetQueriesHitTriggers(bool value);

// Colliders overlapping the sphere, in creation order, into a caller-owned buffer; returns how many were
// written (at most `capacity`). Allocates nothing. Bad arguments give 0.
int OverlapSphereNonAlloc(Vec3 center, float radius, Collider** results, int capacity, int layerMask = AllLayers,
                          QueryTriggers queryTriggers = QueryTriggers::UseGlobal);
bool CheckSphere(Vec3 center, float radius, int layerMask = AllLayers,
                 QueryTriggers queryTriggers = QueryTriggers::UseGlobal);
// Nearest collider along the ray within maxDistance; rays starting inside a collider do not see it.
bool Raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance = Infinity,
             int layerMask = DefaultRaycastLayers, QueryTriggers queryTriggers = QueryTriggers::UseGlobal);
bool Raycast(Vec3 origin, Vec3 direction, float maxDistance = Infinity, int layerMask = DefaultRaycastLayers,
             QueryTriggers queryTriggers = QueryTriggers::UseGlobal);

// Pushes transform changes of static colliders and kinematic bodies to the world now.
void SyncTransforms();
}  // namespace Physics

}  // namespace engine
