#pragma once
// Internals shared by the physics sources; game code includes engine/physics.h only.
#include <box2d/b2_distance.h>
#include <box2d/box2d.h>

#include <array>
#include <cmath>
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

// Box2D keeps a fixture's broad-phase entries to itself; the member is read through a pointer to it.
struct FixturePeek : b2Fixture {
    static const b2FixtureProxy* Proxy(const b2Fixture& f) {
        return f.*(&FixturePeek::m_proxyCount) > 0 ? f.*(&FixturePeek::m_proxies) : nullptr;
    }
};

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
    std::vector<Collider*> moving;      // colliders on rigid bodies and movers: those that can move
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

    // Every fixture Box2D's own box query would report for `box` (those whose broad-phase box overlaps it), in
    // another order; `visit` returns false to stop. Static fixtures come from a list of those near an earlier
    // query's box, kept until a static shape comes or goes there: the runners probe the same stretch of track
    // step after step, and going through that list is cheaper than a walk down the tree.
    template <class F>
    void QueryNear(const b2AABB& box, F&& visit);
    // A static fixture came or is about to go: lists near it are built again when next asked for.
    void ForgetNear(const b2Fixture& f);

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
    // Whether PointDistance(c, p) <= radius, decided without Box2D's distance solve where the answer is
    // certain: 1 within, -1 beyond, 0 too close to call (the caller asks PointDistance).
    int Within(const Collider& c, Vec3 p, float radius) const;
    bool Overlap(const Collider& a, const Collider& b) const;
    // Entry distance of a ray (unit direction) into the collider, and the surface normal there.
    bool RayEntry(const Collider& c, Vec3 origin, Vec3 dir, float maxDistance, float& t, Vec3& normal) const;

private:
    struct NearFixture {
        b2AABB box;  // its broad-phase box, which stays put while the fixture lives (static)
        b2Fixture* fixture;
    };
    struct NearList {
        b2AABB box{};
        std::vector<NearFixture> fixtures;  // static, with broad-phase boxes overlapping `box`
        std::uint64_t used = 0;
        bool valid = false;
    };
    // How far past the asking box a list reaches, along the plane's first axis (a track's length in a side
    // view) and its second.
    static constexpr float kNearReachU = 3.0f, kNearReachV = 0.6f;
    static constexpr std::size_t kNearRoom = 64;  // fixtures a list holds before it grows
    std::array<NearList, 8> nearLists_;
    std::uint64_t nearClock_ = 0;
    std::size_t lastNear_ = 0;  // the list that served the last query
    NearList& NearListFor(const b2AABB& box);
    const b2AABB& BroadBox(const b2Fixture& f) const {
        return b2->GetContactManager().m_broadPhase.GetFatAABB(FixturePeek::Proxy(f)->proxyId);
    }
    static bool Contains(const b2AABB& outer, const b2AABB& inner) {
        return outer.lowerBound.x <= inner.lowerBound.x && outer.lowerBound.y <= inner.lowerBound.y &&
               inner.upperBound.x <= outer.upperBound.x && inner.upperBound.y <= outer.upperBound.y;
    }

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
    // The logical shape's core as a single point in world coordinates (spheres, circles), when it is one.
    static bool CorePoint(const Collider& c, b2Vec2& out);
    // Distance from a world point to the logical shape's core, worked out directly (it differs from Box2D's
    // distance solve by rounding only); false for cores it does not cover.
    static bool CoreDistance(const Collider& c, b2Vec2 p, float& out);
    // The shape queries measure against: the fixture's, or a capsule's exact segment. `buf` backs the proxy.
    void LogicalProxy(const Collider& c, b2DistanceProxy& proxy, b2Vec2 (&buf)[2]) const;
    bool RayEntry2D(const Collider& c, b2Vec2 o, b2Vec2 d, float maxT, float& t, b2Vec2& normal) const;
    float Distance2D(const Collider& c, b2Vec2 p, b2Vec2* closest) const;
};

template <class F>
void World::QueryNear(const b2AABB& box, F&& visit) {
    // The same test as the tree's, on the same boxes: the same fixtures.
    for (const NearFixture& f : NearListFor(box).fixtures)
        if (b2TestOverlap(f.box, box) && !visit(f.fixture)) return;
    auto near = [&](b2Fixture* f) {
        const b2FixtureProxy* proxy = FixturePeek::Proxy(*f);
        return !proxy || !b2TestOverlap(BroadBox(*f), box) || visit(f);
    };
    for (Collider* c : moving)
        if (!near(c->fixture_)) return;
}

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
inline Collider* ColliderOf(b2Fixture* f) { return f ? reinterpret_cast<Collider*>(f->GetUserData().pointer) : nullptr; }
inline bool Finite(float f) { return std::isfinite(f); }
inline bool Finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace engine::physics_detail
