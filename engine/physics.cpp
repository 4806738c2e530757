// Physics components and the query API.
#include "engine/physics.h"

#include <algorithm>
#include <cmath>

#include "engine/physics_internal.h"
#include "engine/runtime.h"

namespace engine {

using physics_detail::Finite;
using physics_detail::Sys;
using physics_detail::World;

// ---- layers ----

int LayerMask::NameToLayer(std::string_view name) {
    // An empty name is refused here, since an unnamed layer has an empty entry that it would
    // otherwise match.
    if (name.empty()) return -1;
    auto& names = Sys().layerNames;
    // Walks up from layer 0, so when two layers share a name the lower number is returned.
    for (int i = 0; i < physics_detail::kLayerCount; ++i)
        if (names[i] == name) return i;
    return -1;
}

std::string LayerMask::LayerToName(int layer) {
    if (layer < 0 || layer >= physics_detail::kLayerCount) return {};
    return Sys().layerNames[layer];
}

int LayerMask::GetMask(std::initializer_list<std::string_view> names) {
    std::uint32_t mask = 0;
    // Each known name sets the bit of its layer: "Default" (0) and "Water" (4) give 1 | 16 = 17. A
    // repeated name changes nothing, and -1 is skipped because it is no valid shift count.
    for (std::string_view n : names)
        if (int l = NameToLayer(n); l >= 0) mask |= 1u << l;
    // Layer 31 makes the int negative; the bits are unchanged, and InMask casts back to unsigned
    // before it shifts.
    return static_cast<int>(mask);
}

// ---- collider ----

Collider::Collider() {
    // The serial is the creation order that Insert sorts query results by. It is taken from a
    // counter in the current runtime, so a collider built without one keeps 0.
    if (Runtime::HasCurrent()) serial_ = Sys().nextSerial++;
}

Collider::~Collider() {
    if (world_) world_->RemoveCollider(*this, false);
    if (watched_) transform().Unwatch(*this);
}

// Queues the collider for the next sync. The dirty_ flag keeps it to one entry in the world's list
// however often the transform is written in between.
void Collider::PoseWritten() {
    if (dirty_ || !world_) return;
    dirty_ = true;
    world_->dirty.push_back(this);
}

void Collider::OnEnable() { Sys().WorldFor(gameObject().scene()).AddCollider(*this); }

void Collider::OnDisable() {
    // Switched off or deactivated while inside a volume: the exit goes out. Destroyed: no exit.
    if (world_) world_->RemoveCollider(*this, !IsDestroying());
}

void Collider::OnDestroy() {
    if (world_) world_->RemoveCollider(*this, false);
}

// Out of the world there is nothing to rebuild; the setters have already stored the new value in
// the fields Describe reads.
void Collider::ShapeChanged() {
    if (world_) world_->RebuildShape(*this);
}

void Collider::SetIsTrigger(bool value) {
    if (isTrigger_ == value) return;
    isTrigger_ = value;
    ShapeChanged();
}

void Collider::SetFriction(float value) {
    if (!Finite(value)) return;
    friction_ = std::max(value, 0.f);
    // Friction and bounciness are set on the live fixture, so unlike a size change they need no
    // rebuild.
    if (fixture_) fixture_->SetFriction(friction_);
}

void Collider::SetBounciness(float value) {
    if (!Finite(value)) return;
    bounciness_ = std::clamp(value, 0.f, 1.f);
    if (fixture_) fixture_->SetRestitution(bounciness_);
}

// Hands the point back unchanged when there is no shape to measure against or the point is not
// finite. Otherwise the answer comes from the out parameter of PointDistance, and the distance
// itself is dropped.
Vec3 Collider::ClosestPoint(Vec3 point) const {
    if (!world_ || !fixture_ || !Finite(point)) return point;
    Vec3 out = point;
    world_->PointDistance(*this, point, &out);
    return out;
}

namespace {
// Two overloads under one name let the setters below reject NaN and infinity in the same way for
// vectors and scalars.
bool Usable(Vec3 v) { return Finite(v); }
bool Usable(float f) { return Finite(f); }
}  // namespace

void BoxCollider::SetCenter(Vec3 c) {
    if (!Usable(c)) return;
    center_ = c;
    ShapeChanged();
}
void BoxCollider::SetSize(Vec3 s) {
    if (!Usable(s)) return;
    size_ = s;
    ShapeChanged();
}
// The setters filter bad values but the constructor stores its arguments unchecked, so each field
// is tested again here and falls back to its default. The sphere and the capsule do the same.
Collider::ShapeDesc BoxCollider::Describe() const {
    ShapeDesc d;
    d.kind = ShapeKind::Box;
    d.center = Usable(center_) ? center_ : Vec3{};
    d.size = Usable(size_) ? size_ : Vec3::One();
    return d;
}

void SphereCollider::SetCenter(Vec3 c) {
    if (!Usable(c)) return;
    center_ = c;
    ShapeChanged();
}
void SphereCollider::SetRadius(float r) {
    if (!Usable(r)) return;
    radius_ = r;
    ShapeChanged();
}
Collider::ShapeDesc SphereCollider::Describe() const {
    ShapeDesc d;
    d.kind = ShapeKind::Sphere;
    d.center = Usable(center_) ? center_ : Vec3{};
    d.radius = Usable(radius_) ? radius_ : 0.5f;
    return d;
}

void CapsuleCollider::SetCenter(Vec3 c) {
    if (!Usable(c)) return;
    center_ = c;
    ShapeChanged();
}
void CapsuleCollider::SetRadius(float r) {
    if (!Usable(r)) return;
    radius_ = r;
    ShapeChanged();
}
void CapsuleCollider::SetHeight(float h) {
    if (!Usable(h)) return;
    height_ = h;
    ShapeChanged();
}
void CapsuleCollider::SetDirection(int axis) {
    // Directions are 0 for x, 1 for y and 2 for z; any other number leaves the axis as it was.
    if (axis < 0 || axis > 2) return;
    direction_ = axis;
    ShapeChanged();
}
Collider::ShapeDesc CapsuleCollider::Describe() const {
    ShapeDesc d;
    d.kind = ShapeKind::Capsule;
    d.center = Usable(center_) ? center_ : Vec3{};
    d.radius = Usable(radius_) ? radius_ : 0.5f;
    d.height = Usable(height_) ? height_ : 2.f;
    d.direction = direction_;
    return d;
}

void ConvexCollider::SetPoints(std::vector<Vec3> points) {
    points_ = std::move(points);
    ShapeChanged();
}
Collider::ShapeDesc ConvexCollider::Describe() const {
    ShapeDesc d;
    d.kind = ShapeKind::Convex;
    // Lends a pointer to the member instead of copying, so the description must not be used after
    // points_ is replaced or the collider is gone.
    d.points = &points_;
    return d;
}

// Runs before the collider is in a world, so the ShapeChanged call at the end of Set does nothing
// yet and only the corners are stored.
WedgeCollider::WedgeCollider(Vec3 center, Vec3 size) { Set(center, size); }

void WedgeCollider::Set(Vec3 center, Vec3 size) {
    if (!Usable(center) || !Usable(size)) return;
    center_ = center;
    size_ = size;
    // Half extents for a prism of six corners, three on each x side. Size (1, 2, 4) around the
    // origin gives h = (0.5, 1, 2): a low edge at y -1, z -2, a bottom edge at y -1, z 2 and a top
    // edge at y 1, z 2. Seen along x that is a triangle rising towards +z.
    const Vec3 h = size * 0.5f;
    std::vector<Vec3> pts;
    for (float sx : {-1.f, 1.f}) {
        pts.push_back(center + Vec3{sx * h.x, -h.y, -h.z});
        pts.push_back(center + Vec3{sx * h.x, -h.y, h.z});
        pts.push_back(center + Vec3{sx * h.x, h.y, h.z});
    }
    SetPoints(std::move(pts));
}

// ---- rigid body ----

Rigidbody::~Rigidbody() {
    if (world_) world_->RemoveBody(*this);
    if (watched_) transform().Unwatch(*this);
}

void Rigidbody::OnEnable() { Sys().WorldFor(gameObject().scene()).AddBody(*this); }

void Rigidbody::OnDisable() {
    if (world_) world_->RemoveBody(*this);
}

// Pushes the stored settings to the Box2D body in one go. Without a body it does nothing, and the
// values wait in the fields.
void Rigidbody::ApplySettings() {
    if (!body_) return;
    body_->SetGravityScale(useGravity_ ? 1.f : 0.f);
    body_->SetLinearDamping(drag_);
    body_->SetAngularDamping(angularDrag_);
    // The rotation bits for x, y and z are 16, 32 and 64, so shifting 16 by the axis index picks
    // one of them: index 1 gives 32, FreezeRotationY. Freezing the other two axes has no effect on
    // the Box2D body.
    const auto spin = static_cast<RigidbodyConstraints>(16u << world_->nIndex);
    body_->SetFixedRotation(HasFlag(constraints_, spin));  // resets the mass, so the mass comes after
    ApplyMass();
    body_->SetAwake(true);
}

void Rigidbody::ApplyMass() {
    if (!body_ || body_->GetType() != b2_dynamicBody) return;
    // Box2D spreads density over the shapes; scale that to the mass asked for.
    body_->ResetMassData();
    b2MassData md;
    body_->GetMassData(&md);
    // ResetMassData has just restored the mass derived from density, so the factor never builds up
    // over repeated calls. With 4 from density and 2 asked for, k is 0.5 and the inertia is halved
    // along with the mass. A zero mass would divide by zero, so k stays 1.
    const float k = md.mass > 0 ? mass_ / md.mass : 1.f;
    md.mass = mass_;
    md.I *= k;
    body_->SetMassData(&md);
}

// Reads the simulated velocity while there is a body, and otherwise the last value set. The
// off-plane part is passed as 0.
Vec3 Rigidbody::velocity() const {
    if (body_ && world_) return world_->To3(body_->GetLinearVelocity(), 0);
    return pendingVelocity_;
}

void Rigidbody::SetVelocity(Vec3 v) {
    if (!Finite(v)) return;
    // Kept even when it cannot be applied now, so the getter still returns it while there is no
    // body.
    pendingVelocity_ = v;
    // Kinematic bodies follow their transform; a velocity would fight it.
    if (body_ && !isKinematic_) body_->SetLinearVelocity(world_->To2(v));
}

Vec3 Rigidbody::angularVelocity() const {
    if (body_ && world_) return world_->w * (body_->GetAngularVelocity() * Quat::kRadToDeg);
    return pendingAngular_;
}

void Rigidbody::SetAngularVelocity(Vec3 degPerSecond) {
    if (!Finite(degPerSecond)) return;
    pendingAngular_ = degPerSecond;
    // Box2D has a single spin in radians per second, so the dot product reduces the vector to one
    // number before the degrees are converted.
    if (body_ && !isKinematic_) body_->SetAngularVelocity(Vec3::Dot(degPerSecond, world_->w) * Quat::kDegToRad);
}

void Rigidbody::SetMass(float m) {
    if (!Finite(m)) return;
    // The lower bound keeps zero and negative masses away from Box2D; SetMass(0) stores 1e-7.
    mass_ = std::clamp(m, 1e-7f, 1e9f);
    ApplyMass();
}

void Rigidbody::SetUseGravity(bool v) {
    useGravity_ = v;
    if (body_) {
        body_->SetGravityScale(v ? 1.f : 0.f);
        body_->SetAwake(true);
    }
}

void Rigidbody::SetKinematic(bool v) {
    if (isKinematic_ == v) return;
    isKinematic_ = v;
    if (!body_) return;
    // Changing the type makes Box2D recompute the mass from density, which is why ApplySettings
    // has to run afterwards. The velocities are cleared so that the body does not carry old motion
    // into its new role.
    body_->SetType(v ? b2_kinematicBody : b2_dynamicBody);
    body_->SetLinearVelocity(b2Vec2(0, 0));
    body_->SetAngularVelocity(0);
    ApplySettings();
}

void Rigidbody::SetDrag(float d) {
    if (!Finite(d)) return;
    drag_ = std::max(d, 0.f);
    if (body_) body_->SetLinearDamping(drag_);
}

void Rigidbody::SetAngularDrag(float d) {
    if (!Finite(d)) return;
    angularDrag_ = std::max(d, 0.f);
    if (body_) body_->SetAngularDamping(angularDrag_);
}

void Rigidbody::SetConstraints(RigidbodyConstraints c) {
    constraints_ = c;
    ApplySettings();
}

// HasFlag for constraints asks for every bit of the flag, so this is true only when all three
// rotation axes are frozen.
bool Rigidbody::freezeRotation() const { return HasFlag(constraints_, RigidbodyConstraints::FreezeRotation); }

void Rigidbody::SetFreezeRotation(bool v) {
    // Clears the three rotation bits first and leaves the position bits alone: FreezeAll (126)
    // with false becomes 14, FreezePosition.
    auto bits = static_cast<std::uint32_t>(constraints_) & ~static_cast<std::uint32_t>(RigidbodyConstraints::FreezeRotation);
    if (v) bits |= static_cast<std::uint32_t>(RigidbodyConstraints::FreezeRotation);
    SetConstraints(static_cast<RigidbodyConstraints>(bits));
}

Vec3 Rigidbody::position() const {
    // Box2D knows just the two in-plane coordinates; the third comes from the pose last synced.
    if (body_ && world_) return world_->To3(body_->GetPosition(), world_->Off(syncedPosition_));
    return transform().position();
}

void Rigidbody::SetPosition(Vec3 p) {
    if (!Finite(p)) return;
    Transform& t = transform();
    t.SetPosition(p);
    // Reads the pose back from the transform, so that the body gets what the transform now holds
    // rather than the raw argument.
    if (body_) world_->Teleport(*this, t.position(), t.rotation());
}

bool Rigidbody::IsSleeping() const { return body_ && !body_->IsAwake(); }

void Rigidbody::WakeUp() {
    if (body_) body_->SetAwake(true);
}

namespace {
// The mass-independent modes multiply by the mass and fall through to their plain counterpart:
// acceleration 3 on a body of mass 2 becomes force 6. With no point given it pushes at the centre
// of mass and so adds no torque. The true argument wakes a sleeping body.
void Apply(b2Body* body, ForceMode mode, b2Vec2 f, const b2Vec2* at) {
    switch (mode) {
        case ForceMode::Acceleration: f *= body->GetMass(); [[fallthrough]];
        case ForceMode::Force:
            if (at)
                body->ApplyForce(f, *at, true);
            else
                body->ApplyForceToCenter(f, true);
            break;
        case ForceMode::VelocityChange: f *= body->GetMass(); [[fallthrough]];
        case ForceMode::Impulse:
            if (at)
                body->ApplyLinearImpulse(f, *at, true);
            else
                body->ApplyLinearImpulseToCenter(f, true);
            break;
    }
}
}  // namespace

void Rigidbody::AddForce(Vec3 force, ForceMode mode) {
    if (!body_ || isKinematic_ || !Finite(force)) return;
    Apply(body_, mode, world_->To2(force), nullptr);
}

void Rigidbody::AddExplosionForce(float force, Vec3 center, float radius, float upwardsModifier, ForceMode mode) {
    if (!body_ || isKinematic_ || !Finite(center) || !Finite(force) || !Finite(radius) || !Finite(upwardsModifier))
        return;
    World& w = *world_;
    // The centre of mass is lifted into 3-D with the body's off-plane coordinate, so it can be
    // compared with the explosion centre.
    const Vec3 com = w.To3(body_->GetWorldCenter(), w.Off(syncedPosition_));
    // Nearest point of the body's surface; the centre of mass when the explosion is inside or there is no shape.
    float nearest = std::numeric_limits<float>::infinity();
    Vec3 point = com;
    for (Collider* c : colliders_) {
        if (!c->fixture_) continue;
        Vec3 p;
        const float d = w.PointDistance(*c, center, &p);
        if (d < nearest) {
            nearest = d;
            point = p;
        }
    }
    float dist = nearest;
    // Covers an explosion inside a shape (distance 0) and a body without a registered collider
    // (still infinity). Both use the centre of mass for the point and the distance.
    if (!(nearest > 0) || nearest == std::numeric_limits<float>::infinity()) {
        point = com;
        dist = (com - center).Length();
    }
    if (radius > 0 && dist > radius) return;
    // Linear falloff: force 100, radius 10 and distance 4 give a scale of 0.6, so 60 is applied. A
    // radius of 0 or less skips both the cutoff and the falloff.
    const float scale = radius > 0 ? 1.f - dist / radius : 1.f;
    // Lowering the centre by upwardsModifier tilts the push upwards while the point of application
    // stays the same. If both points coincide there is no direction, and up is used.
    Vec3 dir = (point - (center - Vec3::Up() * upwardsModifier)).Normalized();
    if (dir == Vec3{}) dir = Vec3::Up();
    const b2Vec2 at = w.To2(point);
    Apply(body_, mode, w.To2(dir * (force * scale)), &at);
}

// ---- character mover ----

void CharacterController::SetCenter(Vec3 c) {
    if (!Usable(c)) return;
    center_ = c;
    ShapeChanged();
}
void CharacterController::SetRadius(float r) {
    if (!Usable(r)) return;
    radius_ = r;
    ShapeChanged();
}
void CharacterController::SetHeight(float h) {
    if (!Usable(h)) return;
    height_ = h;
    ShapeChanged();
}
Collider::ShapeDesc CharacterController::Describe() const {
    ShapeDesc d;
    d.kind = ShapeKind::Capsule;
    d.center = center_;
    d.radius = radius_;
    d.height = height_;
    // Axis 1 is y: the mover's capsule is upright, with no setter to change it.
    d.direction = 1;
    return d;
}

namespace {
// Finds the first solid fixture in the way of one sweep of the mover. Move fills in the mover's
// side (proxy B) and the translation; each candidate is put in as proxy A. The result is the
// nearest contact as a fraction of the translation, with its normal.
struct MoveQuery final : b2QueryCallback {
    World* world;
    Collider* self;
    b2ShapeCastInput input;
    float best = 1;
    b2Vec2 normal{0, 0};
    bool hit = false;
    bool ReportFixture(b2Fixture* f) override {
        Collider* other = physics_detail::ColliderOf(f);
        // Returning true means carry on with the next fixture. The mover's own shape and sensors
        // must be passed over, or it would block itself and stop at trigger volumes.
        if (!other || other == self || f->IsSensor()) return true;
        if (!world->sys.LayersCollide(self->gameObject().layer, other->gameObject().layer)) return true;
        // The sweep is 2-D, so shapes in separate off-plane lanes have to be ruled out here.
        // Intervals that just touch still count as overlapping.
        if (world->OffLo(*self) > world->OffHi(*other) || world->OffLo(*other) > world->OffHi(*self)) return true;
        input.proxyA.Set(f->GetShape(), 0);
        input.transformA = f->GetBody()->GetTransform();
        b2ShapeCastOutput out;
        if (!b2ShapeCast(&out, &input)) return true;
        // Touching already: only moving into it is blocked.
        if (out.lambda <= 0 && b2Dot(input.translationB, out.normal) >= 0) return true;
        // The best fraction starts at 1, so the test for no hit yet lets in a contact at the very
        // end of the sweep.
        if (out.lambda < best || !hit) {
            best = out.lambda;
            normal = out.normal;
            hit = true;
        }
        return true;
    }
};
}  // namespace

// Sweeps the capsule along the in-plane motion, stops at the nearest contact, and repeats with
// what is left along the surface. The flags start empty on each call and gather the contacts of
// all its sweeps.
CollisionFlags CharacterController::Move(Vec3 motion) {
    flags_ = CollisionFlags::None;
    if (!world_ || !fixture_ || !ownBody_ || !Finite(motion)) {
        velocity_ = {};
        return flags_;
    }
    World& w = *world_;
    Transform& t = transform();
    const Vec3 start = t.position();
    // Follow code that moved the object since the last step.
    b2Vec2 pos = w.To2(start);
    const float angle = w.AngleOf(t.rotation());
    if (pos != ownBody_->GetPosition() || angle != ownBody_->GetAngle()) ownBody_->SetTransform(pos, angle);

    b2Vec2 remaining = w.To2(motion);
    // Four sweeps at most, so a corner that keeps deflecting the mover cannot loop on; motion left
    // after that is dropped. The limit is on the squared length, so less than 1e-6 units counts as
    // done.
    for (int iter = 0; iter < 4 && remaining.LengthSquared() > 1e-12f; ++iter) {
        MoveQuery q;
        q.world = &w;
        q.self = this;
        q.input.proxyB.Set(fixture_->GetShape(), 0);
        q.input.transformB = ownBody_->GetTransform();
        q.input.translationB = remaining;
        b2AABB box;
        fixture_->GetShape()->ComputeAABB(&box, ownBody_->GetTransform(), 0);
        b2AABB moved = box;
        moved.lowerBound += remaining;
        moved.upperBound += remaining;
        // The box covers the shape at the start and at the end of the sweep, so fixtures between
        // the two are found as well.
        box.Combine(moved);
        w.b2->QueryAABB(&q, box);
        if (!q.hit) {
            pos += remaining;
            ownBody_->SetTransform(pos, angle);
            break;
        }
        // Up to the contact, a skin's width back off the surface, then slide what is left along it.
        pos += q.best * remaining;
        pos += std::max(skinWidth, 0.f) * q.normal;
        ownBody_->SetTransform(pos, angle);
        const Vec3 n3 = w.To3(q.normal, 0);
        // A normal with y above 0.7 belongs to a slope of up to about 45 degrees, which counts as
        // ground; below -0.7 is a ceiling, and the rest are sides.
        if (n3.y > 0.7f)
            flags_ = flags_ | CollisionFlags::Below;
        else if (n3.y < -0.7f)
            flags_ = flags_ | CollisionFlags::Above;
        else
            flags_ = flags_ | CollisionFlags::Sides;
        // Only the untravelled part goes on, less its component into the surface. Motion (1, 0)
        // stopped at 0.4 by a 45 degree ramp leaves (0.6, 0); with normal (-0.71, 0.71) into is
        // about -0.42, and (0.3, 0.3) remains, pointing up the ramp.
        remaining *= (1.f - q.best);
        const float into = b2Dot(remaining, q.normal);
        if (into < 0) remaining -= into * q.normal;
    }
    const Vec3 end = w.To3(pos, w.Off(start) + w.Off(motion));
    t.SetPosition(end);
    // Records the pose just written as the synced one, and the off-plane base with it, so the
    // collider's bookkeeping matches where the mover now stands.
    syncedPosition_ = t.position();
    syncedRotation_ = t.rotation();
    offBase_ = w.Off(syncedPosition_);
    const float dt = Time::deltaTime();
    // Measured from the distance really covered, not the motion asked for, so a blocked move
    // reports a low velocity. A frame time of 0 gives zero instead of a division by zero.
    velocity_ = dt > 0 ? (end - start) / dt : Vec3{};
    return flags_;
}

// ---- queries ----

namespace {

// Keeps the buffer sorted by creation order and drops the latest when it is full. With capacity 3
// holding 2, 5, 9, adding 4 finds slot 1, shifts 5 over 9 and leaves 2, 4, 5.
void Insert(Collider** out, int capacity, int& count, Collider* c) {
    int pos = count;
    while (pos > 0 && out[pos - 1]->creationIndex() > c->creationIndex()) --pos;
    if (pos >= capacity) return;
    for (int i = std::min(count, capacity - 1); i > pos; --i) out[i] = out[i - 1];
    out[pos] = c;
    if (count < capacity) ++count;
}

bool InMask(int layerMask, const Collider& c) {
    const int layer = c.gameObject().layer;
    // The range check comes before the shift, which is undefined for counts of 32 and more.
    if (layer < 0 || layer >= physics_detail::kLayerCount) return false;
    return (static_cast<std::uint32_t>(layerMask) >> layer) & 1u;
}

struct OverlapQuery final : b2QueryCallback {
    const World* world;
    Vec3 center;
    float radius;
    int mask;
    bool triggers;
    Collider** out = nullptr;  // null: stop at the first hit
    int capacity = 0;
    int count = 0;
    bool ReportFixture(b2Fixture* f) override {
        Collider* c = physics_detail::ColliderOf(f);
        if (!c || !InMask(mask, *c) || (c->isTrigger() && !triggers)) return true;
        // A full buffer keeps the earliest created: a later one cannot get in.
        if (out && count == capacity && out[count - 1]->creationIndex() < c->creationIndex()) return true;
        // Within gives a quick answer: negative is outside and positive inside. At 0 it cannot
        // tell, and PointDistance decides.
        const int within = world->Within(*c, center, radius);
        if (within < 0 || (within == 0 && world->PointDistance(*c, center) > radius)) return true;
        if (!out) {
            count = 1;
            // Returning false ends the search, since without a buffer one hit is enough.
            return false;
        }
        Insert(out, capacity, count, c);
        return true;
    }
};

int Overlap(Vec3 center, float radius, Collider** results, int capacity, int layerMask, QueryTriggers q) {
    auto& sys = Sys();
    OverlapQuery query;
    query.center = center;
    query.radius = radius;
    query.mask = layerMask;
    query.triggers = sys.HitTriggers(q);
    query.out = results;
    query.capacity = capacity;
    // Visits the worlds of all scenes, as a query names no scene. The centre and the radius stay
    // in 3-D for the exact test; the square box merely gathers candidates in the plane.
    for (auto& w : sys.worlds) {
        query.world = w.get();
        const b2Vec2 c2 = w->To2(center);
        b2AABB box;
        box.lowerBound = c2 - b2Vec2(radius, radius);
        box.upperBound = c2 + b2Vec2(radius, radius);
        w->QueryNear(box, [&query](b2Fixture* f) { return query.ReportFixture(f); });
        // A filled buffer does not stop the loop, because a later world may hold a collider that
        // was created earlier.
        if (!results && query.count > 0) break;
    }
    return query.count;
}

struct RayQuery {
    const World* world;
    const b2BroadPhase* broadPhase;
    Vec3 origin, dir;
    float maxDistance;
    int mask;
    bool triggers;
    float best;
    RaycastHit* hit;
    bool found = false;
    void Test(b2Fixture* f) {
        Collider* c = physics_detail::ColliderOf(f);
        if (!c || !InMask(mask, *c) || (c->isTrigger() && !triggers)) return;
        float t;
        Vec3 n;
        // Passing best in makes each hit shorten the ray for the fixtures, and the worlds, that
        // follow.
        if (!world->RayEntry(*c, origin, dir, best, t, n) || t > best) return;
        best = t;
        found = true;
        hit->collider = c;
        hit->distance = t;
        hit->point = origin + dir * t;
        hit->normal = n;
    }
    // Broad-phase callback: the return value clips the segment to the nearest hit so far.
    float RayCastCallback(const b2RayCastInput& input, int32 proxyId) {
        auto* proxy = static_cast<b2FixtureProxy*>(broadPhase->GetUserData(proxyId));
        Test(proxy->fixture);
        // Projection onto the plane keeps proportions, so a 3-D distance turns directly into a
        // fraction of the 2-D segment: best 25 of 100 clips it to 0.25.
        return std::min(input.maxFraction, best / maxDistance);
    }
};

struct RayPointQuery final : b2QueryCallback {
    RayQuery* ray;
    bool ReportFixture(b2Fixture* f) override {
        ray->Test(f);
        return true;
    }
};

}  // namespace

namespace Physics {

void SetScenePlane(Scene& scene, PhysicsPlane plane) { Sys().WorldFor(&scene).SetPlane(plane); }

PhysicsPlane ScenePlane(Scene& scene) { return Sys().WorldFor(&scene).plane; }

void SetGravity(Scene& scene, Vec3 gravity) {
    if (!Finite(gravity)) return;
    World& w = Sys().WorldFor(&scene);
    w.b2->SetGravity(w.To2(gravity));
    // Box2D applies no gravity to sleeping bodies, so without waking them they would ignore the
    // change until something touched them.
    for (b2Body* b = w.b2->GetBodyList(); b; b = b->GetNext()) b->SetAwake(true);
}

Vec3 Gravity(Scene& scene) {
    World& w = Sys().WorldFor(&scene);
    return w.To3(w.b2->GetGravity(), 0);
}

void IgnoreLayerCollision(int a, int b, bool ignore) {
    if (a < 0 || a >= physics_detail::kLayerCount || b < 0 || b >= physics_detail::kLayerCount) return;
    auto& sys = Sys();
    // Both rows are written so that the matrix stays symmetric and the order of the two layers
    // does not matter.
    if (ignore) {
        sys.collides[a] &= ~(1u << b);
        sys.collides[b] &= ~(1u << a);
    } else {
        sys.collides[a] |= 1u << b;
        sys.collides[b] |= 1u << a;
    }
    sys.Refilter();
}

bool GetIgnoreLayerCollision(int a, int b) {
    if (a < 0 || a >= physics_detail::kLayerCount || b < 0 || b >= physics_detail::kLayerCount) return false;
    return !Sys().LayersCollide(a, b);
}

bool SetLayerName(int layer, std::string_view name) {
    if (layer < 0 || layer >= physics_detail::kLayerCount || name.empty()) return false;
    Sys().layerNames[layer] = std::string(name);
    return true;
}

bool queriesHitTriggers() { return Sys().hitTriggers; }
void SetQueriesHitTriggers(bool value) { Sys().hitTriggers = value; }

int OverlapSphereNonAlloc(Vec3 center, float radius, Collider** results, int capacity, int layerMask,
                          QueryTriggers queryTriggers) {
    if (!results || capacity <= 0 || !Finite(center) || !Finite(radius) || radius < 0) return 0;
    return Overlap(center, radius, results, capacity, layerMask, queryTriggers);
}

bool CheckSphere(Vec3 center, float radius, int layerMask, QueryTriggers queryTriggers) {
    if (!Finite(center) || !Finite(radius) || radius < 0) return false;
    return Overlap(center, radius, nullptr, 0, layerMask, queryTriggers) > 0;
}

bool Raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance, int layerMask,
             QueryTriggers queryTriggers) {
    // Cleared before the arguments are checked, so a failed call never leaves an old hit behind.
    hit = RaycastHit{};
    // maxDistance is tested for NaN alone, because infinity is its default and is cut to a finite
    // length by kRayClamp below.
    if (!Finite(origin) || !Finite(direction) || std::isnan(maxDistance) || maxDistance < 0) return false;
    const float len = direction.Length();
    if (len < 1e-7f) return false;
    // With a direction of length 1, the ray parameter is a distance in world units whatever length
    // the caller passed.
    const Vec3 dir = direction / len;
    const float maxT = std::min(maxDistance, physics_detail::kRayClamp);
    auto& sys = Sys();
    RayQuery ray;
    ray.origin = origin;
    ray.dir = dir;
    ray.maxDistance = maxT;
    ray.mask = layerMask;
    ray.triggers = sys.HitTriggers(queryTriggers);
    ray.best = maxT;
    ray.hit = &hit;
    for (auto& w : sys.worlds) {
        ray.world = w.get();
        ray.broadPhase = &w->b2->GetContactManager().m_broadPhase;
        const b2Vec2 o2 = w->To2(origin);
        const b2Vec2 d2 = w->To2(dir);
        // A ray along the off-plane axis projects to a point, and a segment with no length cannot
        // be cast. Less than 1e-5 units in the plane takes the box query instead, with the same
        // Test doing the 3-D work.
        if ((maxT * d2).LengthSquared() > 1e-10f) {
            b2RayCastInput in;
            in.p1 = o2;
            in.p2 = o2 + maxT * d2;
            in.maxFraction = 1;
            ray.broadPhase->RayCast(&ray, in);
        } else {
            // Straight along the off-plane axis: whatever the plane point lies in.
            RayPointQuery q;
            q.ray = &ray;
            b2AABB box;
            box.lowerBound = o2 - b2Vec2(1e-4f, 1e-4f);
            box.upperBound = o2 + b2Vec2(1e-4f, 1e-4f);
            w->b2->QueryAABB(&q, box);
        }
    }
    return ray.found;
}

bool Raycast(Vec3 origin, Vec3 direction, float maxDistance, int layerMask, QueryTriggers queryTriggers) {
    RaycastHit hit;
    return Raycast(origin, direction, hit, maxDistance, layerMask, queryTriggers);
}

void SyncTransforms() { Sys().SyncTransforms(); }

}  // namespace Physics

}  // namespace engine
