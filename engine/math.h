/*
 * Small value types for geometry and colour, made of plain floats and passed by copy. Rotations
 * are built from an axis and an angle in degrees, joined by multiplying quaternions and applied by
 * multiplying a quaternion with a vector. In a product the right operand acts first, so parent *
 * local gives a world rotation. The rotation operators rely on unit length, which they neither
 * check nor restore.
 */
#pragma once
#include <cmath>

namespace engine {

struct Vec2 {
    float x = 0, y = 0;
    friend Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
    friend Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
    friend Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
    friend bool operator==(Vec2, Vec2) = default;
    float Length() const { return std::sqrt(x * x + y * y); }
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
    friend Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
    friend Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
    friend Vec3 operator*(float s, Vec3 a) { return a * s; }
    friend Vec3 operator/(Vec3 a, float s) { return {a.x / s, a.y / s, a.z / s}; }
    Vec3& operator+=(Vec3 b) { return *this = *this + b; }
    Vec3& operator-=(Vec3 b) { return *this = *this - b; }
    friend bool operator==(Vec3, Vec3) = default;
    static Vec3 Scale(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    static float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    static Vec3 Cross(Vec3 a, Vec3 b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    static Vec3 Lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }
    static float Distance(Vec3 a, Vec3 b) { return (a - b).Length(); }
    float Length() const { return std::sqrt(x * x + y * y + z * z); }
    // A length of 1e-6 or less gives the zero vector instead of a division by almost nothing, so
    // the result is not certain to have unit length.
    Vec3 Normalized() const {
        float l = Length();
        return l > 1e-6f ? *this / l : Vec3{};
    }
    static constexpr Vec3 Zero() { return {0, 0, 0}; }
    static constexpr Vec3 One() { return {1, 1, 1}; }
    static constexpr Vec3 Up() { return {0, 1, 0}; }
    static constexpr Vec3 Forward() { return {0, 0, 1}; }
    static constexpr Vec3 Right() { return {1, 0, 0}; }
};

// Unit quaternion; Euler angles are degrees applied z, then x, then y (the usual game-engine order).
struct Quat {
    float x = 0, y = 0, z = 0, w = 1;
    static Quat Identity() { return {}; }
    static Quat AngleAxis(float degrees, Vec3 axis) {
        Vec3 n = axis.Normalized();
        // A quaternion holds half the angle because applying it counts the angle twice: 90 degrees
        // about y gives y and w of about 0.707.
        float h = degrees * 0.5f * kDegToRad;
        float s = std::sin(h);
        return {n.x * s, n.y * s, n.z * s, std::cos(h)};
    }
    static Quat Euler(Vec3 deg) {
        return AngleAxis(deg.y, Vec3::Up()) * AngleAxis(deg.x, Vec3::Right()) * AngleAxis(deg.z, Vec3::Forward());
    }
    Vec3 EulerAngles() const {
        // Inverse of Euler() for the y-x-z composition.
        float sx = 2.f * (w * x - y * z);
        // Rounding can push sx just past 1 or -1, where asin would return NaN.
        sx = sx > 1.f ? 1.f : (sx < -1.f ? -1.f : sx);
        float ax = std::asin(sx);
        float ay = std::atan2(2.f * (w * y + x * z), 1.f - 2.f * (x * x + y * y));
        float az = std::atan2(2.f * (w * z + x * y), 1.f - 2.f * (x * x + z * z));
        // Negative angles get a full turn added, so -30 reads back as 330.
        auto wrap = [](float d) { return d < 0 ? d + 360.f : d; };
        return {wrap(ax * kRadToDeg), wrap(ay * kRadToDeg), wrap(az * kRadToDeg)};
    }
    friend Quat operator*(Quat a, Quat b) {
        return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
    }
    // Rotates v with two cross products instead of building a matrix; correct only for a unit q.
    friend Vec3 operator*(Quat q, Vec3 v) {
        Vec3 u{q.x, q.y, q.z};
        Vec3 t = Vec3::Cross(u, v) * 2.f;
        return v + t * q.w + Vec3::Cross(u, t);
    }
    // This is the conjugate, which equals the inverse only at unit length.
    Quat Inverse() const { return {-x, -y, -z, w}; }
    static Quat LookRotation(Vec3 forward) {
        Vec3 f = forward.Normalized();
        // Catches the zero vector from Normalized(): with no direction to face, the result is no
        // rotation.
        if (f.Length() < 1e-6f) return {};
        float yaw = std::atan2(f.x, f.z) * kRadToDeg;
        // A positive turn about x tips forward downwards, so looking up needs a negative pitch:
        // (0, 1, 0) gives -90.
        float pitch = -std::asin(f.y) * kRadToDeg;
        return Euler({pitch, yaw, 0});
    }
    static constexpr float kDegToRad = 0.017453292519943295f;
    static constexpr float kRadToDeg = 57.29577951308232f;
};

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    friend bool operator==(Color, Color) = default;
    static Color Lerp(Color x, Color y, float t) {
        return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
    }
};

inline float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
// t is not clamped: from 0 to 10 at 1.5 gives 15.
inline float Lerp(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace engine
