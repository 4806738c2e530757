#pragma once
// Internals shared by the physics sources; game code includes engine/physics.h only.
#include <box2d/b2_distance.h>
#include <box2d/box2d.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/physics.h"

namespace engine::physics_detail {

constexpr int kLayerCount = 32;
constexpr float kMinHalfExtent = 0.001f;
constexpr float kCapsuleCore = 0.005f;  // half width of the thin box a capsule is rounded from
constexpr float kRayClamp = 1.0e5f;     // "infinite" rays stop here

struct TriggerPair {
    std::uint64_t lo, hi;  // creation indices, lo < hi
    Collider* a;           // the one with index lo
    Collider* b;
    friend bool operator<(const TriggerPair& x, const TriggerPair& y) {
        return x.lo != y.lo ? x.lo < y.lo : x.hi < y.hi;
    }
    friend bool operator==(const TriggerPair& x, const TriggerPair& y) { return x.lo == y.lo && x.hi == y.hi; }
};

struct TriggerEvent {
    Ref<Collider> a, b;
    bool enter;
};

class World;

class ContactFilter final : public b2ContactFilter {
public:
    explicit ContactFilter(World& world) : world_(world) {}
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override;

private:
    World& world_;
};

// One scene's Box2D world and the mapping between its plane and 3-D.
class World {
public:
    World(System& sys, Scene* scene, PhysicsPlane plane);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    System& sys;
    Scene* scene;
    std::string sceneName;
    int sceneIndex;
    PhysicsPlane plane = PhysicsPlane::ZY;
    Vec3 u{}, v{}, n{};  // plane axes (Box2D x, y) and the off-plane axis
    Vec3 w{};            // axis Box2D angles turn about (u x v)
    int uIndex = 2, vIndex = 1, nIndex = 0;
    std::unique_ptr<b2World> b2;
    ContactFilter filter;
    // Colliders without a rigid body sit in world coordinates on shared static bodies: few bodies keep the
    // step cheap, and small chunks keep removal cheap (Box2D unlinks a fixture by walking its body's list).
    struct StaticChunk {
        b2Body* body;
        int count;
    };
    std::vector<StaticChunk> staticChunks;
    std::size_t chunkHint = 0;
    b2Body* TakeStaticSlot();
    void ReleaseStaticSlot(b2Body* body);
    std::vector<Collider*> colliders;
    std::vector<Collider*> dirty;     // static colliders with their pose or layer written since the last sync
    std::vector<Collider*> syncList;  // what one sync looks at
    std::vector<Rigidbody*> bodies;
    std::vector<Collider*> movers;      // colliders with a kinematic body of their own
    std::vector<TriggerPair> pairs;     // inside each other after the last step
    std::vector<TriggerPair> scratch;   // pairs found in this step

    void SetPlane(PhysicsPlane p);
    b2Vec2 To2(Vec3 p) const { return {Vec3::Dot(p, u), Vec3::Dot(p, v)}; }
    float Off(Vec3 p) const { return Vec3::Dot(p, n); }
    Vec3 To3(b2Vec2 q, float off) const { return u * q.x + v * q.y + n * off; }
    float AngleOf(Quat r) const;
    bool Empty() const { return colliders.empty() && bodies.empty(); }

    // Colliders.
    void AddCollider(Collider& c);
    void RemoveCollider(Collider& c, bool sendExits);
    void BuildShape(Collider& c);
    void DestroyShape(Collider& c);
    void RebuildShape(Collider& c) {
        DestroyShape(c);
        BuildShape(c);
    }
    // Rigid bodies.
    void AddBody(Rigidbody& rb);
    void RemoveBody(Rigidbody& rb);
    void CreateBody(Rigidbody& rb);
    // Re-attaches colliders under `root` whose nearest rigid body changed.
    void ReattachSubtree(GameObject& root);
    Rigidbody* FindRigidbody(Collider& c) const;

    // Per step. Only colliders on bodies, movers and the dirty static ones can have moved or changed layer.
    void SyncIn();
    // Puts the body where its transform (p, r) is.
    void Teleport(Rigidbody& rb, Vec3 p, Quat r);
    void SyncOut();
    void FindTriggers(std::vector<TriggerEvent>& events);

    // Geometry in 3-D.
    float OffLo(const Collider& c) const { return c.offBase_ + c.offCenter_ - c.offHalf_; }
    float OffHi(const Collider& c) const { return c.offBase_ + c.offCenter_ + c.offHalf_; }
    Vec3 SphereCenter(const Collider& c) const;
    // Distance from the point to the collider's surface (0 inside); `closest` gets the nearest point.
    float PointDistance(const Collider& c, Vec3 p, Vec3* closest = nullptr) const;
    bool Overlap(const Collider& a, const Collider& b) const;
    // Entry distance of a ray (unit direction) into the collider, and the surface normal there.
    bool RayEntry(const Collider& c, Vec3 origin, Vec3 dir, float maxDistance, float& t, Vec3& normal) const;

private:
    // BuildShape's steps: the frame the shape sits in, its outline in the plane, the fixture on its body.
    struct ShapeFrame;
    struct PlaneShape;
    ShapeFrame FrameOf(Collider& c) const;
    void Outline(Collider& c, const ShapeFrame& f, PlaneShape& s) const;
    void CircleOutline(Collider& c, float r, bool sphere, float offHalf, PlaneShape& s) const;
    void CapsuleOutline(Collider& c, const Collider::ShapeDesc& d, const ShapeFrame& f, PlaneShape& s) const;
    void ConvexOutline(Collider& c, const Collider::ShapeDesc& d, const ShapeFrame& f, PlaneShape& s) const;
    void AttachFixture(Collider& c, const ShapeFrame& f, const b2Shape& shape);
    // Removes an entry that knows its own index, moving the last entry into its place.
    template <class T>
    static void SwapRemove(std::vector<T*>& list, T& item) {
        T* last = list.back();
        list[item.worldIndex_] = last;
        last->worldIndex_ = item.worldIndex_;
        list.pop_back();
    }
    // The shape queries measure against: the fixture's, or a capsule's exact segment. `buf` backs the proxy.
    void LogicalProxy(const Collider& c, b2DistanceProxy& proxy, b2Vec2 (&buf)[2]) const;
    bool RayEntry2D(const Collider& c, b2Vec2 o, b2Vec2 d, float maxT, float& t, b2Vec2& normal) const;
    float Distance2D(const Collider& c, b2Vec2 p, b2Vec2* closest) const;
};

// Process-wide physics state (Runtime::Static).
class System {
public:
    System();
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    std::array<std::string, kLayerCount> layerNames;
    std::array<std::uint32_t, kLayerCount> collides{};  // bit b of [a]: layers a and b touch
    bool hitTriggers = true;
    std::uint64_t nextSerial = 1;
    std::vector<std::unique_ptr<World>> worlds;
    std::vector<TriggerEvent> events;  // waiting for delivery after the next step
    bool delivering = false;

    bool LayersCollide(int a, int b) const;
    World& WorldFor(Scene* scene);
    World* FindWorld(Scene* scene);
    void Step(double dt);
    void SyncTransforms();
    // Marks the static colliders under the transforms written since the last call dirty in their worlds.
    void TakeMoved();
    void Deliver();
    void Refilter();
    bool HitTriggers(QueryTriggers q) const { return q == QueryTriggers::UseGlobal ? hitTriggers : q == QueryTriggers::Collide; }

private:
    void PruneWorlds();
};

System& Sys();
Collider* ColliderOf(b2Fixture* f);
bool Finite(Vec3 v);
bool Finite(float f);

}  // namespace engine::physics_detail
