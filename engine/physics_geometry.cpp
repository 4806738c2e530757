// Exact 3-D tests against colliders: a shape is its plane outline extruded over its off-plane interval (a sphere
// is a true sphere). Box2D's polygon skin is left out, so queries see the sizes the scene gave.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/physics_internal.h"

namespace engine::physics_detail {

namespace {
constexpr float kInf = std::numeric_limits<float>::infinity();

// What bounds tests leave to the exact solve: far more than the rounding of a distance solve at coordinates
// of size `scale`, so a rejection by bounds never differs from the solve's answer.
float BoundsSlack(float scale) { return 1e-3f + 4e-6f * scale; }

// How far a point lies outside a box on its farther axis (negative inside).
float Gap(const b2AABB& box, b2Vec2 p) {
    return std::max(std::max(box.lowerBound.x - p.x, p.x - box.upperBound.x),
                    std::max(box.lowerBound.y - p.y, p.y - box.upperBound.y));
}

// How far apart two boxes lie on their farther axis (negative when they overlap).
float Gap(const b2AABB& a, const b2AABB& b) {
    return std::max(std::max(a.lowerBound.x - b.upperBound.x, b.lowerBound.x - a.upperBound.x),
                    std::max(a.lowerBound.y - b.upperBound.y, b.lowerBound.y - a.upperBound.y));
}
}  // namespace

Vec3 World::SphereCenter(const Collider& c) const {
    const b2Vec2 p = c.fixture_->GetBody()->GetWorldPoint(b2Vec2(c.sphereCenterLocal_.x, c.sphereCenterLocal_.y));
    return To3(p, c.offBase_ + c.offCenter_);
}

void World::LogicalProxy(const Collider& c, b2DistanceProxy& proxy, b2Vec2 (&buf)[2]) const {
    if (c.isCapsule_) {
        buf[0] = b2Vec2(c.capA_.x, c.capA_.y);
        buf[1] = b2Vec2(c.capB_.x, c.capB_.y);
        proxy.Set(buf, 2, c.logicalRadius_);
    } else {
        proxy.Set(c.fixture_->GetShape(), 0);
    }
}

float World::Distance2D(const Collider& c, b2Vec2 p, b2Vec2* closest) const {
    b2DistanceInput in;
    b2Vec2 buf[2];
    LogicalProxy(c, in.proxyA, buf);
    in.proxyB.Set(&p, 1, 0.f);
    in.transformA = c.fixture_->GetBody()->GetTransform();
    in.transformB.SetIdentity();
    in.useRadii = false;
    b2SimplexCache cache;
    cache.count = 0;
    b2DistanceOutput out;
    b2Distance(&out, &cache, &in);
    const float d = out.distance - c.logicalRadius_;
    if (d <= 0) {
        if (closest) *closest = p;
        return 0;
    }
    if (closest) *closest = out.pointA + (c.logicalRadius_ / out.distance) * (p - out.pointA);
    return d;
}

float World::PointDistance(const Collider& c, Vec3 p, Vec3* closest) const {
    if (c.isSphere_) {
        const Vec3 center = SphereCenter(c);
        const Vec3 d = p - center;
        const float len = d.Length();
        if (len <= c.sphereRadius_) {
            if (closest) *closest = p;
            return 0;
        }
        if (closest) *closest = center + d * (c.sphereRadius_ / len);
        return len - c.sphereRadius_;
    }
    b2Vec2 near2;
    const float d2 = Distance2D(c, To2(p), closest ? &near2 : nullptr);
    const float off = Off(p);
    const float offNear = std::clamp(off, OffLo(c), OffHi(c));
    const float dOff = off - offNear;
    if (closest) *closest = To3(near2, offNear);
    return std::sqrt(d2 * d2 + dOff * dOff);
}

namespace {
// Distance from a point to a segment.
float SegmentDistance(b2Vec2 p, b2Vec2 a, b2Vec2 b) {
    const b2Vec2 e = b - a;
    const float ee = b2Dot(e, e);
    const float t = ee > 0 ? std::clamp(b2Dot(p - a, e) / ee, 0.f, 1.f) : 0.f;
    return b2Distance(p, a + t * e);
}

// Distance from a point to a convex polygon (0 inside), in the polygon's frame. The nearest point of the
// outline lies on an edge the point is outside of, so only those are measured.
float PolygonDistance(const b2PolygonShape& poly, b2Vec2 p) {
    float best = kInf;
    bool outside = false;
    for (int i = 0; i < poly.m_count; ++i) {
        if (b2Dot(poly.m_normals[i], p - poly.m_vertices[i]) <= 0) continue;
        outside = true;
        best = std::min(best, SegmentDistance(p, poly.m_vertices[i], poly.m_vertices[i + 1 < poly.m_count ? i + 1 : 0]));
    }
    return outside ? best : 0.f;
}
}  // namespace

bool World::CorePoint(const Collider& c, b2Vec2& out) {
    const b2Shape* shape = c.fixture_->GetShape();
    if (c.isCapsule_ || shape->GetType() != b2Shape::e_circle) return false;
    out = b2Mul(c.fixture_->GetBody()->GetTransform(), static_cast<const b2CircleShape*>(shape)->m_p);
    return true;
}

bool World::CoreDistance(const Collider& c, b2Vec2 p, float& out) {
    const b2Vec2 local = b2MulT(c.fixture_->GetBody()->GetTransform(), p);
    const b2Shape* shape = c.fixture_->GetShape();
    if (c.isCapsule_) {
        out = SegmentDistance(local, b2Vec2(c.capA_.x, c.capA_.y), b2Vec2(c.capB_.x, c.capB_.y));
    } else if (shape->GetType() == b2Shape::e_circle) {
        out = b2Distance(local, static_cast<const b2CircleShape*>(shape)->m_p);
    } else if (shape->GetType() == b2Shape::e_polygon) {
        out = PolygonDistance(*static_cast<const b2PolygonShape*>(shape), local);
    } else {
        return false;
    }
    return true;
}

int World::Within(const Collider& c, Vec3 p, float radius) const {
    // The distance of the logical shape, worked out directly: it differs from Box2D's solve by rounding only,
    // so a margin far above that rounding leaves only near-boundary cases to the solve.
    const b2Vec2 p2 = To2(p);
    const float slack = BoundsSlack(std::fabs(p2.x) + std::fabs(p2.y));
    if (Gap(c.fixture_->GetAABB(0), p2) - c.logicalRadius_ > radius + slack) return -1;
    if (c.isSphere_) return 0;  // PointDistance is exact and cheap for spheres
    float core = 0;
    if (!CoreDistance(c, p2, core)) return 0;
    const float d2 = std::max(core - c.logicalRadius_, 0.f);
    const float off = Off(p);
    const float dOff = off - std::clamp(off, OffLo(c), OffHi(c));
    const float d = std::sqrt(d2 * d2 + dOff * dOff);
    if (d > radius + slack) return -1;
    if (d < radius - slack) return 1;
    return 0;
}

bool World::Overlap(const Collider& a, const Collider& b) const {
    if (OffLo(a) > OffHi(b) || OffLo(b) > OffHi(a)) return false;
    const float reach = a.logicalRadius_ + b.logicalRadius_;
    {
        const b2AABB& ba = a.fixture_->GetAABB(0);
        const b2AABB& bb = b.fixture_->GetAABB(0);
        const float slack = BoundsSlack(std::fabs(ba.lowerBound.x) + std::fabs(ba.lowerBound.y));
        if (Gap(ba, bb) > reach + slack) return false;
        // A point core (a sphere, a body's foot) against another shape: the distance worked out directly,
        // which differs from Box2D's solve by rounding only; the solve settles what is too close to call.
        b2Vec2 point;
        float d = 0;
        const bool spheres = a.isSphere_ && b.isSphere_;  // measured in 3-D below
        if (!spheres &&
            ((CorePoint(a, point) && CoreDistance(b, point, d)) || (CorePoint(b, point) && CoreDistance(a, point, d)))) {
            if (d > reach + slack) return false;
            if (d < reach - slack) return true;
        }
    }
    if (a.isSphere_ && b.isSphere_)
        return (SphereCenter(a) - SphereCenter(b)).Length() <= a.sphereRadius_ + b.sphereRadius_;
    b2DistanceInput in;
    b2Vec2 bufA[2], bufB[2];
    LogicalProxy(a, in.proxyA, bufA);
    LogicalProxy(b, in.proxyB, bufB);
    in.transformA = a.fixture_->GetBody()->GetTransform();
    in.transformB = b.fixture_->GetBody()->GetTransform();
    in.useRadii = false;
    b2SimplexCache cache;
    cache.count = 0;
    b2DistanceOutput out;
    b2Distance(&out, &cache, &in);
    return out.distance <= a.logicalRadius_ + b.logicalRadius_;
}

bool World::RayEntry2D(const Collider& c, b2Vec2 o, b2Vec2 d, float maxT, float& t, b2Vec2& normal) const {
    const b2Shape* shape = c.fixture_->GetShape();
    const b2Transform& xf = c.fixture_->GetBody()->GetTransform();
    if (shape->GetType() == b2Shape::e_circle || c.logicalRadius_ <= 0) {
        b2RayCastInput in;
        in.p1 = o;
        in.p2 = o + maxT * d;
        in.maxFraction = 1;
        b2RayCastOutput out;
        if (!shape->RayCast(&out, in, xf, 0)) return false;
        t = out.fraction * maxT;
        normal = out.normal;
        return true;
    }
    // Rounded outline (capsule): the edges pushed out by the radius, and a circle at every corner.
    b2DistanceProxy proxy;
    b2Vec2 buf[2];
    LogicalProxy(c, proxy, buf);
    const int count = proxy.m_count;
    const float r = c.logicalRadius_;
    const b2Vec2 lo = b2MulT(xf, o);
    const b2Vec2 ld = b2MulT(xf.q, d);
    float best = kInf;
    b2Vec2 bestN(0, 0);
    for (int i = 0; i < count; ++i) {
        const b2Vec2 a = proxy.m_vertices[i];
        const b2Vec2 b = proxy.m_vertices[(i + 1) % count];
        // Outward for counter-clockwise outlines; a segment gets both sides.
        b2Vec2 nrm(b.y - a.y, a.x - b.x);
        const float denom = nrm.Normalize() > b2_epsilon ? b2Dot(nrm, ld) : 0.f;
        if (denom < 0) {
            const float tt = (r - b2Dot(nrm, lo - a)) / denom;
            if (tt >= 0 && tt < best) {
                const b2Vec2 h = lo + tt * ld;
                const b2Vec2 e = b - a;
                const float s = b2Dot(h - a, e) / b2Max(b2Dot(e, e), b2_epsilon);
                if (s >= 0 && s <= 1) {
                    best = tt;
                    bestN = nrm;
                }
            }
        }
        const b2Vec2 m = lo - a;
        const float qa = b2Dot(ld, ld);
        const float qb = b2Dot(m, ld);
        const float qc = b2Dot(m, m) - r * r;
        const float disc = qb * qb - qa * qc;
        if (qc > 0 && qb < 0 && disc >= 0 && qa > 0) {
            const float tt = (-qb - std::sqrt(disc)) / qa;
            if (tt >= 0 && tt < best) {
                best = tt;
                bestN = (1.f / r) * (lo + tt * ld - a);
            }
        }
    }
    if (!(best <= maxT)) return false;
    t = best;
    normal = b2Mul(xf.q, bestN);
    return true;
}

bool World::RayEntry(const Collider& c, Vec3 origin, Vec3 dir, float maxDistance, float& t, Vec3& normal) const {
    if (c.isSphere_) {
        const Vec3 center = SphereCenter(c);
        const Vec3 m = origin - center;
        const float b = Vec3::Dot(m, dir);
        const float q = Vec3::Dot(m, m) - c.sphereRadius_ * c.sphereRadius_;
        if (q <= 0 || b > 0) return false;  // starts inside, or points away
        const float disc = b * b - q;
        if (disc < 0) return false;
        const float hit = -b - std::sqrt(disc);
        if (hit > maxDistance) return false;
        t = std::max(hit, 0.f);
        normal = (origin + dir * t - center).Normalized();
        return true;
    }
    const b2Vec2 o2 = To2(origin);
    const b2Vec2 d2 = To2(dir);
    const float oo = Off(origin);
    const float dOff = Off(dir);
    const float lo = OffLo(c), hi = OffHi(c);
    // Stretch of the ray inside the off-plane interval.
    float s0 = -kInf, s1 = kInf;
    if (std::fabs(dOff) < 1e-7f) {
        if (oo < lo || oo > hi) return false;
    } else {
        const float a = (lo - oo) / dOff, b = (hi - oo) / dOff;
        s0 = std::min(a, b);
        s1 = std::max(a, b);
    }
    if (s1 < 0 || s0 > maxDistance) return false;
    // Entry into the outline.
    float t2 = -kInf;
    b2Vec2 n2(0, 0);
    if (Distance2D(c, o2, nullptr) > 0) {
        if (d2.LengthSquared() < 1e-14f) return false;
        if (!RayEntry2D(c, o2, d2, maxDistance, t2, n2)) return false;
    }
    if (t2 >= s0) {
        if (t2 == -kInf || t2 > s1) return false;  // inside from the start, or past the interval
        t = t2;
        normal = To3(n2, 0);
    } else {
        if (s0 < 0) return false;  // inside from the start
        if (Distance2D(c, o2 + s0 * d2, nullptr) > 1e-5f) return false;
        t = s0;
        normal = n * (dOff > 0 ? -1.f : 1.f);
    }
    return t >= 0 && t <= maxDistance;
}

}  // namespace engine::physics_detail
