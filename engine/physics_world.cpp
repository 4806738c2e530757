// Scene worlds: registration of colliders and bodies, transform sync, stepping and trigger tracking.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "engine/physics_internal.h"
#include "engine/runtime.h"

#if !defined(__EMSCRIPTEN__)
#include <box2d/b2_timer.h>

// Box2D times each part of every step for b2World::GetProfile(), which nothing here reads: a dozen clock
// reads a step, about a sixth of a whole race frame. The shared library calls its timer through the PLT, so
// these definitions take its place in our programs. (The browser links Box2D statically and keeps its own.)
b2Timer::b2Timer() {}
// Empty like the constructor, so resetting a timer reads no clock either.
void b2Timer::Reset() {}
float b2Timer::GetMilliseconds() const { return 0.f; }
#endif

namespace engine::physics_detail {

namespace {

float Comp(Vec3 v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

bool SameQuat(const Quat& a, const Quat& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

b2Vec2 Rotate(float angle, b2Vec2 p) { return b2Mul(b2Rot(angle), p); }

// Andrew's monotone chain; drops points closer than Box2D's weld distance so Set() never sees a degenerate hull.
int ConvexHull(std::vector<b2Vec2>& pts, b2Vec2* out, int maxOut) {
    std::sort(pts.begin(), pts.end(), [](b2Vec2 a, b2Vec2 b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    const float weld = 0.5f * b2_linearSlop;
    std::vector<b2Vec2> uniq;
    for (b2Vec2 p : pts) {
        bool dup = false;
        for (b2Vec2 q : uniq)
            if (b2DistanceSquared(p, q) < weld * weld) dup = true;
        if (!dup) uniq.push_back(p);
    }
    if (uniq.size() < 3) return 0;
    auto cross = [](b2Vec2 o, b2Vec2 a, b2Vec2 b) { return b2Cross(a - o, b - o); };
    std::vector<b2Vec2> hull(uniq.size() * 2);
    std::size_t k = 0;
    // Lower chain: points where the path turns right or runs straight are popped. For (0,0),
    // (1,0), (2,0) the cross product is 0, so the middle one goes.
    for (std::size_t i = 0; i < uniq.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], uniq[i]) <= 0) --k;
        hull[k++] = uniq[i];
    }
    // Upper chain, walked back from the right. The bound t stops it from popping the finished
    // lower chain. It ends on the starting point again, which is why count is k - 1.
    for (std::size_t i = uniq.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], uniq[i - 1]) <= 0) --k;
        hull[k++] = uniq[i - 1];
    }
    const std::size_t count = k - 1;
    if (count < 3 || count > static_cast<std::size_t>(maxOut)) return 0;
    float area = 0;
    // The cross products sum to twice the area, positive because the hull runs counterclockwise. A
    // unit square sums to 2, so its area is 1.
    for (std::size_t i = 0; i < count; ++i) area += b2Cross(hull[i], hull[(i + 1) % count]);
    if (area * 0.5f <= 1e-6f) return 0;
    for (std::size_t i = 0; i < count; ++i) out[i] = hull[i];
    return static_cast<int>(count);
}

}  // namespace

System& Sys() { return Runtime::Current().Static<System>(); }


// ---- contact filter ----

bool ContactFilter::ShouldCollide(b2Fixture* fa, b2Fixture* fb) {
    // Triggers are tracked by the world itself after each step; the solver never sees them.
    if (fa->IsSensor() || fb->IsSensor()) return false;
    Collider* a = ColliderOf(fa);
    Collider* b = ColliderOf(fb);
    if (!a || !b) return false;
    if (!world_.sys.LayersCollide(a->gameObject().layer, b->gameObject().layer)) return false;
    // Box2D only knows the plane, so depth is compared here as two ranges. Touching counts: 0 to 2
    // meets 2 to 3, but 0 to 1 misses 2 to 3. Box2D keeps its answer for an existing contact until
    // the fixture is refiltered, so a change of depth or layer has to call Refilter().
    return world_.OffLo(*a) <= world_.OffHi(*b) && world_.OffLo(*b) <= world_.OffHi(*a);
}

// ---- world ----

World::World(System& s, Scene* sc, PhysicsPlane p)
    : sys(s),
      scene(sc),
      sceneName(sc ? sc->name : std::string{}),
      sceneIndex(sc ? sc->buildIndex : -1),
      b2(std::make_unique<b2World>(b2Vec2(0, 0))),
      filter(*this) {
    // Box2D keeps a pointer to the filter, and the filter refers back to this world, so a World
    // must stay at one address; System holds each through a unique_ptr.
    b2->SetContactFilter(&filter);
    // Room up front, so building a list again when a query moves on allocates nothing.
    for (NearList& l : nearLists_) l.fixtures.reserve(kNearRoom);
    SetPlane(p);
}

World::~World() = default;

void World::SetPlane(PhysicsPlane p) {
    // Rebuild everything in the new mapping; velocities do not carry over.
    std::vector<Collider*> cols = colliders;
    std::vector<Rigidbody*> rbs = bodies;
    // Shapes go before bodies: destroying a body frees its fixtures too, and DestroyShape would
    // then work on dead ones.
    for (Collider* c : cols) DestroyShape(*c);
    for (Rigidbody* rb : rbs) {
        if (rb->body_) b2->DestroyBody(rb->body_);
        rb->body_ = nullptr;
        rb->pendingVelocity_ = {};
        rb->pendingAngular_ = {};
    }
    plane = p;
    if (p == PhysicsPlane::ZY) {
        u = {0, 0, 1};
        v = {0, 1, 0};
        n = {1, 0, 0};
        uIndex = 2;
        vIndex = 1;
        nIndex = 0;
        b2->SetGravity(b2Vec2(0, -9.81f));
    } else {
        // This plane is level, x by z, with up as the depth axis, so gravity has no part in it.
        u = {1, 0, 0};
        v = {0, 0, 1};
        n = {0, 1, 0};
        uIndex = 0;
        vIndex = 2;
        nIndex = 1;
        b2->SetGravity(b2Vec2(0, 0));
    }
    // The axis of a positive turn in the plane. It comes out opposite to n in both mappings: z
    // cross y is -x, and x cross z is -y.
    w = Vec3::Cross(u, v);
    // Bodies first, because FindRigidbody skips those without a Box2D body, and their colliders
    // would be built as static shapes.
    for (Rigidbody* rb : rbs) CreateBody(*rb);
    for (Collider* c : cols) BuildShape(*c);
}

// Upper limit of fixtures on one shared static body. Box2D destroys a fixture by walking its
// body's list, so this bounds the walk.
constexpr int kChunkSize = 32;

b2Body* World::TakeStaticSlot() {
    for (std::size_t i = 0; i < staticChunks.size(); ++i) {
        // The search starts at the hinted chunk and wraps round: with 4 chunks and a hint of 3 it
        // tries 3, 0, 1, 2.
        const std::size_t k = (chunkHint + i) % staticChunks.size();
        if (staticChunks[k].count < kChunkSize) {
            chunkHint = k;
            ++staticChunks[k].count;
            return staticChunks[k].body;
        }
    }
    b2BodyDef def;
    def.type = b2_staticBody;
    // The body remembers its index so ReleaseStaticSlot can find the chunk without a search. An
    // emptied chunk keeps its place there, which keeps the later indices right.
    def.userData.pointer = staticChunks.size();
    staticChunks.push_back({b2->CreateBody(&def), 1});
    chunkHint = staticChunks.size() - 1;
    return staticChunks.back().body;
}

void World::ReleaseStaticSlot(b2Body* body) {
    const std::size_t k = body->GetUserData().pointer;
    if (k < staticChunks.size() && staticChunks[k].body == body) {
        --staticChunks[k].count;
        chunkHint = k;
    }
}

// Turns u, drops the part that leaves the plane and measures what is left, in radians from -pi to
// pi. A half turn about v takes u to -u and reads as pi; a turn about u reads as 0.
float World::AngleOf(Quat r) const {
    Vec3 ru = r * u;
    return std::atan2(Vec3::Dot(ru, v), Vec3::Dot(ru, u));
}

// Walks from the collider's own object up through its parents, so the nearest body wins.
// Components without a Box2D body, or in another world, are passed over and the walk goes on.
Rigidbody* World::FindRigidbody(Collider& c) const {
    for (const GameObject* g = &c.gameObject(); g; g = g->parentObject())
        for (auto& comp : g->components())
            if (auto* rb = dynamic_cast<Rigidbody*>(comp.get()); rb && rb->body_ && rb->world_ == this) return rb;
    return nullptr;
}

void World::AddCollider(Collider& c) {
    c.world_ = this;
    c.worldIndex_ = colliders.size();
    colliders.push_back(&c);
    BuildShape(c);
}

void World::RemoveCollider(Collider& c, bool sendExits) {
    DestroyShape(c);
    if (c.dirty_) {
        c.dirty_ = false;
        // A pointer left in the list would be followed by the next SyncIn, perhaps after the
        // collider is gone.
        std::erase(dirty, &c);
    }
    std::erase_if(pairs, [&](const TriggerPair& p) {
        if (p.a != &c && p.b != &c) return false;
        if (sendExits) sys.events.push_back(TriggerEvent{Ref<Collider>(p.a), Ref<Collider>(p.b), false});
        return true;
    });
    SwapRemove(colliders, c);
    c.world_ = nullptr;
}

// Where a collider's shape goes: its transform, the body it joins and its place in that body. Shapes sit in
// the frame of their body: a rigid body's, the mover's own, or (static) the world's.
struct World::ShapeFrame {
    Rigidbody* rb = nullptr;  // the rigid body the shape joins, if any
    Vec3 position{};          // the collider's transform
    Quat rotation{};
    Vec3 scale{};
    b2Vec2 relP{0, 0};  // the shape's offset and angle in its body
    float relA = 0;
    float offBase = 0;  // the body's off-plane coordinate
    b2Vec2 bodyP{0, 0};  // the body's pose in the plane, for shapes that are projected point by point
    float bodyA = 0;
};

// The collider's outline in the plane: a polygon or a circle, or none when it has no usable one.
struct World::PlaneShape {
    b2PolygonShape poly;
    b2CircleShape circle;
    b2Shape* shape = nullptr;
    b2Vec2 center{0, 0};  // the collider's centre in its body
    float offRel = 0;     // and off the plane, from the body
};

// A collider that already has a fixture is left alone, so changing a shape means DestroyShape
// first. The synced values are noted even when there is no usable outline, so SyncIn tries again
// only once something changes.
void World::BuildShape(Collider& c) {
    if (c.fixture_) return;
    const ShapeFrame f = FrameOf(c);
    PlaneShape s;
    Outline(c, f, s);
    c.offBase_ = f.offBase;
    c.syncedPosition_ = f.position;
    c.syncedRotation_ = f.rotation;
    c.syncedScale_ = f.scale;
    c.syncedLayer_ = c.gameObject().layer;
    if (s.shape) AttachFixture(c, f, *s.shape);
    // Static shapes, and colliders left without a shape, need to hear about moves. The others are
    // in `moving`, which SyncIn goes through each step.
    if (!c.attached_ && !c.ownBody_) {
        c.watched_ = true;
        c.gameObject().transform().Watch(c);
    }
}

World::ShapeFrame World::FrameOf(Collider& c) const {
    ShapeFrame f;
    GameObject& go = c.gameObject();
    f.rb = c.OwnsMovingBody() ? nullptr : FindRigidbody(c);
    go.transform().WorldPose(f.position, f.rotation, f.scale);
    const Vec3 cp = f.position;
    const Quat cr = f.rotation;

    // These defaults suit a body that sits at the collider's own transform, be it a mover's or a
    // rigid body's on the same object; the offset then stays zero.
    f.offBase = Off(cp);
    f.bodyP = To2(cp);
    f.bodyA = AngleOf(cr);
    if (!f.rb && !c.OwnsMovingBody()) {
        // Shared static bodies rest at the origin, so the offset in the body is the world position
        // itself.
        f.relP = To2(cp);
        f.relA = AngleOf(cr);
        f.bodyP = b2Vec2(0, 0);
        f.bodyA = 0;
    } else if (f.rb) {
        Transform& bt = f.rb->transform();
        const Vec3 bp = bt.position();
        // Depth is taken from the body, even for a child collider, because the shapes of a body
        // move off the plane together; Teleport relies on this.
        f.offBase = Off(bp);
        if (&f.rb->gameObject() != &go) {
            const float ba = AngleOf(bt.rotation());
            f.bodyP = To2(bp);
            f.bodyA = ba;
            // The offset is turned back into the body's frame. With the body at (2,0) turned 90
            // degrees and the child at (2,3), the difference (0,3) becomes (3,0).
            f.relP = b2MulT(b2Rot(ba), To2(cp) - To2(bp));
            f.relA = AngleOf(cr) - ba;
        }
    }
    return f;
}

void World::Outline(Collider& c, const ShapeFrame& f, PlaneShape& s) const {
    const Collider::ShapeDesc d = c.Describe();
    const float su = Comp(f.scale, uIndex), sv = Comp(f.scale, vIndex), sn = Comp(f.scale, nIndex);
    s.center = f.relP + Rotate(f.relA, b2Vec2(Comp(d.center, uIndex) * su, Comp(d.center, vIndex) * sv));
    s.offRel = (Off(f.position) - f.offBase) + Comp(d.center, nIndex) * sn;

    c.isSphere_ = false;
    c.isCapsule_ = false;
    c.logicalRadius_ = 0;
    c.offCenter_ = s.offRel;
    switch (d.kind) {
        case Collider::ShapeKind::Box: {
            const float hx = std::max(std::fabs(Comp(d.size, uIndex) * su) * 0.5f, kMinHalfExtent);
            const float hy = std::max(std::fabs(Comp(d.size, vIndex) * sv) * 0.5f, kMinHalfExtent);
            s.poly.SetAsBox(hx, hy, s.center, f.relA);
            s.shape = &s.poly;
            c.offHalf_ = std::max(std::fabs(Comp(d.size, nIndex) * sn) * 0.5f, kMinHalfExtent);
            break;
        }
        case Collider::ShapeKind::Sphere: {
            // The largest scale wins so that the ball stays round: radius 0.5 at scale (1, 2, -3)
            // gives 1.5.
            const float r = std::fabs(d.radius) * std::max({std::fabs(su), std::fabs(sv), std::fabs(sn)});
            CircleOutline(c, r, true, r, s);
            break;
        }
        case Collider::ShapeKind::Capsule: CapsuleOutline(c, d, f, s); break;
        case Collider::ShapeKind::Convex: ConvexOutline(c, d, f, s); break;
    }
}

// Shared by spheres and by capsules that look round in the plane. `sphere` is false for a capsule
// seen end on, whose half depth can exceed its radius.
void World::CircleOutline(Collider& c, float r, bool sphere, float offHalf, PlaneShape& s) const {
    s.circle.m_p = s.center;
    s.circle.m_radius = std::max(r, kMinHalfExtent);
    s.shape = &s.circle;
    c.logicalRadius_ = s.circle.m_radius;
    c.isSphere_ = sphere;
    c.sphereCenterLocal_ = {s.center.x, s.center.y, s.offRel};
    c.sphereRadius_ = s.circle.m_radius;
    c.offHalf_ = std::max(offHalf, kMinHalfExtent);
}

void World::CapsuleOutline(Collider& c, const Collider::ShapeDesc& d, const ShapeFrame& f, PlaneShape& s) const {
    const Vec3 cs = f.scale;
    const int axis = (d.direction >= 0 && d.direction <= 2) ? d.direction : 1;
    float across = 0;
    for (int i = 0; i < 3; ++i)
        if (i != axis) across = std::max(across, std::fabs(Comp(cs, i)));
    // The floor keeps the rounding radius used below, r - kCapsuleCore, above zero.
    const float r = std::max(std::fabs(d.radius) * across, 2 * kCapsuleCore);
    const float h = std::fabs(d.height * Comp(cs, axis));
    // Half the straight part, without the caps. Radius 0.5 and height 2 give 0.5; height 1 gives
    // 0, which is a ball and takes a circle branch below.
    const float core = h * 0.5f - r;
    if (axis == nIndex) {
        CircleOutline(c, r, false, std::max(h * 0.5f, r), s);
    } else if (core <= kCapsuleCore) {
        CircleOutline(c, r, true, r, s);
    } else {
        // A thin box rounded by the rest of the radius is Box2D's capsule.
        const bool alongU = axis == uIndex;
        s.poly.SetAsBox(alongU ? core : kCapsuleCore, alongU ? kCapsuleCore : core, s.center, f.relA);
        // Box2D adds m_radius around a polygon, so the half thickness is kCapsuleCore plus this,
        // which is r again.
        s.poly.m_radius = r - kCapsuleCore;
        s.shape = &s.poly;
        const b2Vec2 half = Rotate(f.relA, alongU ? b2Vec2(core, 0) : b2Vec2(0, core));
        c.isCapsule_ = true;
        c.capA_ = {s.center.x - half.x, s.center.y - half.y};
        c.capB_ = {s.center.x + half.x, s.center.y + half.y};
        c.logicalRadius_ = r;
        c.offHalf_ = r;
    }
}

void World::ConvexOutline(Collider& c, const Collider::ShapeDesc& d, const ShapeFrame& f, PlaneShape& s) const {
    const Vec3 cp = f.position, cs = f.scale;
    const Quat cr = f.rotation;
    std::vector<b2Vec2> pts;
    float lo = 0, hi = 0;
    bool first = true;
    if (d.points)
        for (Vec3 p : *d.points) {
            if (!Finite(p)) continue;
            // Rotated in full before projecting: a turn out of the plane (a ramp turned about the up axis to
            // face the other way) mirrors the outline, which no in-plane angle can do.
            const Vec3 turned = cr * Vec3{p.x * cs.x, p.y * cs.y, p.z * cs.z};
            pts.push_back(b2MulT(b2Rot(f.bodyA), To2(cp + turned) - f.bodyP));
            const float o = Off(turned);
            lo = first ? o : std::min(lo, o);
            hi = first ? o : std::max(hi, o);
            first = false;
        }
    b2Vec2 hull[b2_maxPolygonVertices];
    const int count = ConvexHull(pts, hull, b2_maxPolygonVertices);
    // Leaving s.shape null makes BuildShape skip the fixture, while the collider stays registered
    // and is tried again when it moves.
    if (count == 0) {
        Debug::LogWarning(fmt::format("ConvexCollider on '{}' has no usable outline in its plane (needs 3 to {} "
                                      "corners enclosing an area); it stays out of the physics world",
                                      c.gameObject().name, b2_maxPolygonVertices));
        return;
    }
    s.poly.Set(hull, count);
    s.shape = &s.poly;
    // Replaces the value from Outline with the middle of the corners' real range: depths from 1 to
    // 3 give a centre 2 from the collider and a half depth of 1.
    c.offCenter_ = (Off(cp) - f.offBase) + (lo + hi) * 0.5f;
    c.offHalf_ = std::max((hi - lo) * 0.5f, kMinHalfExtent);
}

void World::AttachFixture(Collider& c, const ShapeFrame& f, const b2Shape& shape) {
    Rigidbody* rb = f.rb;
    b2Body* body = nullptr;
    if (rb) {
        body = rb->body_;
    } else if (c.OwnsMovingBody()) {
        b2BodyDef def;
        def.type = b2_kinematicBody;
        def.position = To2(f.position);
        def.angle = AngleOf(f.rotation);
        body = b2->CreateBody(&def);
        c.ownBody_ = body;
        movers.push_back(&c);
    } else {
        body = TakeStaticSlot();
    }
    b2FixtureDef fd;
    fd.shape = &shape;
    fd.isSensor = c.isTrigger_;
    fd.density = c.isTrigger_ ? 0.f : 1.f;
    fd.friction = c.friction_;
    fd.restitution = c.bounciness_;
    fd.userData.pointer = reinterpret_cast<uintptr_t>(&c);
    // CreateFixture copies the shape, so the caller's PlaneShape may live on the stack.
    c.fixture_ = body->CreateFixture(&fd);
    // A new static fixture is absent from near lists built earlier, so those it overlaps are
    // dropped. Others go into `moving`, which SyncIn and FindTriggers walk.
    if (body->GetType() == b2_staticBody)
        ForgetNear(*c.fixture_);
    else
        moving.push_back(&c);
    if (rb) {
        c.attached_ = rb;
        rb->colliders_.push_back(&c);
        rb->ApplyMass();
        body->SetAwake(true);
    }
}

void World::DestroyShape(Collider& c) {
    if (c.watched_) {
        c.watched_ = false;
        c.gameObject().transform().Unwatch(c);
    }
    if (c.fixture_) {
        // ForgetNear reads the fixture's box, so it has to run before the fixture is destroyed.
        // The body is fetched first because it is still needed afterwards.
        b2Body* body = c.fixture_->GetBody();
        if (body->GetType() == b2_staticBody)
            ForgetNear(*c.fixture_);
        else
            std::erase(moving, &c);
        body->DestroyFixture(c.fixture_);
        if (body->GetType() == b2_staticBody) ReleaseStaticSlot(body);
    }
    c.fixture_ = nullptr;
    if (Rigidbody* rb = c.attached_) {
        std::erase(rb->colliders_, &c);
        if (rb->body_) {
            rb->ApplyMass();
            rb->body_->SetAwake(true);
        }
    }
    c.attached_ = nullptr;
    if (c.ownBody_) {
        b2->DestroyBody(c.ownBody_);
        std::erase(movers, &c);
    }
    c.ownBody_ = nullptr;
    c.isSphere_ = false;
}

void World::AddBody(Rigidbody& rb) {
    rb.world_ = this;
    rb.worldIndex_ = bodies.size();
    bodies.push_back(&rb);
    rb.watched_ = true;
    rb.transform().Watch(rb);
    CreateBody(rb);
    // Colliders below this object may have been built as static or on a body further up; they move
    // over now that FindRigidbody can see this one.
    ReattachSubtree(rb.gameObject());
}

void World::CreateBody(Rigidbody& rb) {
    Transform& t = rb.transform();
    b2BodyDef def;
    def.type = rb.isKinematic_ ? b2_kinematicBody : b2_dynamicBody;
    def.position = To2(t.position());
    def.angle = AngleOf(t.rotation());
    if (!rb.isKinematic_) {
        def.linearVelocity = To2(rb.pendingVelocity_);
        // Pending spin is in degrees per second about a 3D axis. Only its part along w turns the
        // plane: 180 along w becomes pi.
        def.angularVelocity = Vec3::Dot(rb.pendingAngular_, w) * Quat::kDegToRad;
    }
    rb.body_ = b2->CreateBody(&def);
    rb.syncedPosition_ = t.position();
    rb.syncedRotation_ = t.rotation();
    rb.syncedAngle_ = def.angle;
    rb.dirty_ = true;
    rb.ApplySettings();
}

void World::RemoveBody(Rigidbody& rb) {
    b2Body* body = rb.body_;
    if (body) {
        rb.pendingVelocity_ = To3(body->GetLinearVelocity(), 0);
        rb.pendingAngular_ = w * (body->GetAngularVelocity() * Quat::kRadToDeg);
    }
    rb.body_ = nullptr;  // FindRigidbody passes over it from here on
    // A copy, because DestroyShape erases from rb.colliders_ during the loop.
    std::vector<Collider*> cols = rb.colliders_;
    for (Collider* c : cols) {
        DestroyShape(*c);
        // Colliders going away with it wait for their own removal; the rest become static or join a parent body.
        if (!c->IsDestroying()) BuildShape(*c);
    }
    rb.colliders_.clear();
    // Last, since DestroyShape still needed the body to remove each fixture.
    if (body) b2->DestroyBody(body);
    SwapRemove(bodies, rb);
    rb.world_ = nullptr;
    if (rb.watched_) {
        rb.watched_ = false;
        rb.transform().Unwatch(rb);
    }
}

void World::ReattachSubtree(GameObject& root) {
    for (std::size_t i = 0; i < root.components().size(); ++i) {
        auto* c = dynamic_cast<Collider*>(root.components()[i].get());
        if (!c || c->world_ != this || c->OwnsMovingBody()) continue;
        if (FindRigidbody(*c) != c->attached_ || !c->fixture_) RebuildShape(*c);
    }
    for (std::size_t i = 0; i < root.children().size(); ++i) ReattachSubtree(*root.children()[i]);
}

// ---- queries ----

World::NearList& World::NearListFor(const b2AABB& box) {
    if (NearList& last = nearLists_[lastNear_]; last.valid && Contains(last.box, box)) {
        last.used = ++nearClock_;
        return last;
    }
    // Several runners probe in turn, each from a list of its own: look for one that covers the box first, and
    // choose the list to build again only when none does.
    for (NearList& l : nearLists_)
        if (l.valid && Contains(l.box, box)) {
            lastNear_ = static_cast<std::size_t>(&l - nearLists_.data());
            l.used = ++nearClock_;
            return l;
        }
    NearList* pick = &nearLists_[0];
    for (NearList& l : nearLists_)
        if (pick->valid && (!l.valid || l.used < pick->used)) pick = &l;  // a free one, else the oldest
    NearList& l = *pick;
    lastNear_ = static_cast<std::size_t>(&l - nearLists_.data());
    // Grown by the reach on each side, so later boxes nearby still fit inside and need no new
    // query.
    l.box = box;
    l.box.lowerBound -= b2Vec2(kNearReachU, kNearReachV);
    l.box.upperBound += b2Vec2(kNearReachU, kNearReachV);
    l.fixtures.clear();
    struct Collect final : b2QueryCallback {
        const World* world;
        std::vector<NearFixture>* out;
        bool ReportFixture(b2Fixture* f) override {
            // Only static fixtures are kept, because a list outlives the step and moving ones
            // would make it stale.
            if (f->GetBody()->GetType() == b2_staticBody) out->push_back({world->BroadBox(*f), f});
            return true;
        }
    } collect;
    collect.world = this;
    collect.out = &l.fixtures;
    b2->QueryAABB(&collect, l.box);
    l.valid = true;
    l.used = ++nearClock_;
    return l;
}

// Drops the lists whose area overlaps the fixture's box; call it after adding a static fixture and
// before removing one. Without a broad-phase proxy the fixture cannot have been found by a query.
void World::ForgetNear(const b2Fixture& f) {
    if (!FixturePeek::Proxy(f)) return;
    const b2AABB& box = BroadBox(f);
    for (NearList& l : nearLists_)
        if (l.valid && b2TestOverlap(l.box, box)) l.valid = false;
}

// ---- per step ----

void World::SyncIn() {
    // In collider order, as a look at every collider would go, so the Box2D world sees the same calls.
    syncList.clear();
    syncList.insert(syncList.end(), dirty.begin(), dirty.end());
    dirty.clear();
    syncList.insert(syncList.end(), moving.begin(), moving.end());
    // A collider in both lists ends up next to itself after the sort, so unique can drop the
    // second entry. The copy also matters: rebuilding a shape changes `moving` while the loop
    // below runs.
    std::sort(syncList.begin(), syncList.end(),
              [](Collider* a, Collider* b) { return a->worldIndex_ < b->worldIndex_; });
    syncList.erase(std::unique(syncList.begin(), syncList.end()), syncList.end());
    for (Collider* c : syncList) {
        c->dirty_ = false;
        GameObject& go = c->gameObject();
        if (go.layer != c->syncedLayer_) {
            c->syncedLayer_ = go.layer;
            if (c->fixture_) c->fixture_->Refilter();
        }
        if (c->attached_) continue;  // moves with its body
        Vec3 p, s;
        Quat r;
        go.transform().WorldPose(p, r, s);
        if (s != c->syncedScale_) {
            RebuildShape(*c);
            continue;
        }
        if (p == c->syncedPosition_ && SameQuat(r, c->syncedRotation_)) continue;
        if (!c->ownBody_) {
            // Static shapes are laid out in world space on the shared body.
            RebuildShape(*c);
            continue;
        }
        c->syncedPosition_ = p;
        c->syncedRotation_ = r;
        c->ownBody_->SetTransform(To2(p), AngleOf(r));
        const float off = Off(p);
        if (off != c->offBase_) {
            c->offBase_ = off;
            c->fixture_->Refilter();
        }
    }
    for (Rigidbody* rb : bodies) {
        b2Body* body = rb->body_;
        if (rb->dirty_) {
            rb->dirty_ = false;
            Transform& t = rb->transform();
            const Vec3 p = t.position();
            const Quat r = t.rotation();
            // Code moved the object: the body follows (a teleport for dynamic bodies).
            if (p != rb->syncedPosition_ || !SameQuat(r, rb->syncedRotation_)) Teleport(*rb, p, r);
        }
        if (rb->isKinematic_) continue;
        const b2Vec2 pos = body->GetPosition();
        // The position before the step, which SyncOut puts back on locked axes.
        rb->frozenU_ = pos.x;
        rb->frozenV_ = pos.y;
        b2Vec2 vel = body->GetLinearVelocity();
        const auto c = static_cast<std::uint32_t>(rb->constraints_);
        // The lock for an axis is 2 shifted by its index: 2 for x, 4 for y, 8 for z. With u along
        // z this test reads 8.
        if (c & (2u << uIndex)) vel.x = 0;
        if (c & (2u << vIndex)) vel.y = 0;
        if (vel != body->GetLinearVelocity()) body->SetLinearVelocity(vel);
    }
}

void World::Teleport(Rigidbody& rb, Vec3 p, Quat r) {
    const float a = AngleOf(r);
    rb.body_->SetTransform(To2(p), a);
    rb.syncedPosition_ = p;
    rb.syncedRotation_ = r;
    rb.syncedAngle_ = a;
    const float off = Off(p);
    for (Collider* c : rb.colliders_)
        if (c->offBase_ != off) {
            c->offBase_ = off;
            if (c->fixture_) c->fixture_->Refilter();
        }
    // SetTransform does not wake a body, and a sleeping one would hang in its new place.
    if (!rb.isKinematic_) rb.body_->SetAwake(true);
}

void World::SyncOut() {
    for (Rigidbody* rb : bodies) {
        b2Body* body = rb->body_;
        // Kinematic bodies take their pose from the transform, and sleeping ones are not being
        // moved.
        if (rb->isKinematic_ || !body->IsAwake()) continue;
        b2Vec2 pos = body->GetPosition();
        const auto c = static_cast<std::uint32_t>(rb->constraints_);
        // Contacts can push a body along a locked axis during the step; the pose is put back
        // before the transform sees it.
        const bool fu = (c & (2u << uIndex)) != 0, fv = (c & (2u << vIndex)) != 0;
        if (fu || fv) {
            if (fu) pos.x = rb->frozenU_;
            if (fv) pos.y = rb->frozenV_;
            if (pos != body->GetPosition()) body->SetTransform(pos, body->GetAngle());
        }
        const float a = body->GetAngle();
        Transform& t = rb->transform();
        t.SetPosition(To3(pos, Off(rb->syncedPosition_)));
        // Applies just the change of angle about w on top of the synced rotation, which keeps a
        // tilt out of the plane. From 0.5 to 0.6 is a turn of about 5.7 degrees.
        if (a != rb->syncedAngle_)
            t.SetRotation(Quat::AngleAxis((a - rb->syncedAngle_) * Quat::kRadToDeg, w) * rb->syncedRotation_);
        // Read back, so the next step can tell our write from code moving the object.
        rb->syncedPosition_ = t.position();
        rb->syncedRotation_ = t.rotation();
        rb->syncedAngle_ = a;
    }
}

namespace {
struct TriggerQuery final : b2QueryCallback {
    World* world;
    Collider* self;
    b2Fixture* fixture;
    bool ReportFixture(b2Fixture* f) override {
        if (f == fixture || f->GetBody() == fixture->GetBody()) return true;
        Collider* other = ColliderOf(f);
        if (!other || (!self->isTrigger() && !other->isTrigger())) return true;
        if (!world->sys.LayersCollide(self->gameObject().layer, other->gameObject().layer)) return true;
        if (!world->Overlap(*self, *other)) return true;
        // Ordered by creation, so a pair found from both sides gives the same entry: 7 finding 3
        // and 3 finding 7 both yield (3, 7).
        const bool selfFirst = self->creationIndex() < other->creationIndex();
        Collider* a = selfFirst ? self : other;
        Collider* b = selfFirst ? other : self;
        world->scratch.push_back(TriggerPair{a->creationIndex(), b->creationIndex(), a, b});
        return true;
    }
};
}  // namespace

void World::FindTriggers(std::vector<TriggerEvent>& events) {
    scratch.clear();
    TriggerQuery q;
    q.world = this;
    auto probe = [&](Collider* c) {
        q.self = c;
        q.fixture = c->fixture_;
        QueryNear(c->fixture_->GetAABB(0), [&q](b2Fixture* f) { return q.ReportFixture(f); });
    };
    // Static shapes only ever meet moving ones, so only those look around.
    for (Collider* c : moving) probe(c);
    // The binary searches below need sorted lists, and two moving colliders that find each other
    // enter the pair twice.
    std::sort(scratch.begin(), scratch.end());
    scratch.erase(std::unique(scratch.begin(), scratch.end()), scratch.end());
    // Exits first, then entries, each in pair order.
    for (const TriggerPair& p : pairs)
        if (!std::binary_search(scratch.begin(), scratch.end(), p))
            events.push_back(TriggerEvent{Ref<Collider>(p.a), Ref<Collider>(p.b), false});
    // With A and B before and B and C now, A exits, C enters and B stays silent.
    for (const TriggerPair& p : scratch)
        if (!std::binary_search(pairs.begin(), pairs.end(), p))
            events.push_back(TriggerEvent{Ref<Collider>(p.a), Ref<Collider>(p.b), true});
    // The new set becomes the one to compare with next time. It stays sorted, as RemoveCollider
    // erases without reordering.
    pairs.swap(scratch);
}

// ---- system ----

System::System() {
    layerNames[0] = "Default";
    layerNames[1] = "TransparentFX";
    layerNames[2] = "Ignore Raycast";
    layerNames[4] = "Water";
    layerNames[5] = "UI";
    collides.fill(~0u);
    Runtime::Current().AddPhysicsStepHook([this](double dt) { Step(dt); });
}

System::~System() {
    // Components that outlive the worlds must not reach into them.
    for (auto& w : worlds) {
        for (Collider* c : w->colliders) {
            c->world_ = nullptr;
            c->fixture_ = nullptr;
            c->ownBody_ = nullptr;
            c->attached_ = nullptr;
        }
        for (Rigidbody* rb : w->bodies) {
            rb->world_ = nullptr;
            rb->body_ = nullptr;
            rb->colliders_.clear();
        }
    }
}

// Layers outside the table count as layer 0. Only row a is read, so both orders agree just while
// the table is symmetric.
bool System::LayersCollide(int a, int b) const {
    if (a < 0 || a >= kLayerCount) a = 0;
    if (b < 0 || b >= kLayerCount) b = 0;
    return (collides[a] >> b) & 1u;
}

// The pointer alone is not enough, as a new scene can be allocated at the address of a freed one;
// name and build index tell them apart.
World* System::FindWorld(Scene* scene) {
    for (auto& w : worlds)
        if (w->scene == scene && w->sceneName == scene->name && w->sceneIndex == scene->buildIndex) return w.get();
    return nullptr;
}

// A null scene means the first one in the runtime's list, which must not be empty then. A world
// made here starts in the ZY plane.
World& System::WorldFor(Scene* scene) {
    if (!scene) scene = Runtime::Current().Scenes().front().get();
    if (World* w = FindWorld(scene)) return *w;
    worlds.push_back(std::make_unique<World>(*this, scene, PhysicsPlane::ZY));
    return *worlds.back();
}

// A world goes only when it is empty and its scene is gone or has changed name or index.
void System::PruneWorlds() {
    auto& scenes = Runtime::Current().Scenes();
    std::erase_if(worlds, [&](const std::unique_ptr<World>& w) {
        if (!w->Empty()) return false;
        for (auto& s : scenes)
            if (s.get() == w->scene && s->name == w->sceneName && s->buildIndex == w->sceneIndex) return false;
        return true;
    });
}

void System::TakeMoved() {
    Runtime::Current().TakeMovedTransforms([](Transform& t) { t.TellWatchers(); });
}

void System::SyncTransforms() {
    for (auto& w : worlds) {
        TakeMoved();
        w->SyncIn();
    }
}

void System::Step(double dt) {
    PruneWorlds();
    for (auto& w : worlds) {
        // Taken again for each world, since SyncOut of the one before may have moved transforms
        // too.
        TakeMoved();
        w->SyncIn();
        w->b2->Step(static_cast<float>(dt), 8, 3);
        w->SyncOut();
        w->FindTriggers(events);
    }
    // Handlers run after the loop because they may add worlds or colliders, which would upset it.
    Deliver();
}

namespace {
void Send(GameObject& go, Collider& other, bool enter) {
    if (go.IsDestroying() || !go.activeInHierarchy()) return;
    // Index loop: a handler may add components.
    for (std::size_t i = 0; i < go.components().size(); ++i) {
        Component* comp = go.components()[i].get();
        if (comp->IsDestroying()) continue;
        if (enter)
            comp->OnTriggerEnter(other);
        else
            comp->OnTriggerExit(other);
    }
}

// Tells the collider's own object and then, if different, the object of its rigid body, so a
// script on the body hears about triggers on child colliders.
void Notify(Collider& self, Collider& other, bool enter) {
    GameObject& go = self.gameObject();
    Rigidbody* rb = self.attachedRigidbody();
    Send(go, other, enter);
    if (rb && &rb->gameObject() != &go) Send(rb->gameObject(), other, enter);
}
}  // namespace

void System::Deliver() {
    // A handler that steps or delivers again returns here; what it queued is picked up by the loop
    // already running.
    if (delivering) return;
    struct Guard {
        System& s;
        ~Guard() {
            s.events.clear();
            s.delivering = false;
        }
    } guard{*this};
    delivering = true;
    // Handlers may queue more (switching colliders off); they run in the same pass.
    for (std::size_t i = 0; i < events.size(); ++i) {
        // A copy, because a handler that queues more can move the vector's storage.
        TriggerEvent e = events[i];
        Collider* a = e.a.Get();
        Collider* b = e.b.Get();
        if (!a || !b) continue;  // freed since: destruction sends no exit
        Notify(*a, *b, e.enter);
        Notify(*b, *a, e.enter);
    }
}

// Has Box2D put existing contacts to the filter again, as a change in the layer table needs.
void System::Refilter() {
    for (auto& w : worlds)
        for (Collider* c : w->colliders)
            if (c->fixture_) c->fixture_->Refilter();
}

}  // namespace engine::physics_detail
