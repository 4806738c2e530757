#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"

namespace engine {

namespace detail {
struct RenderWorld;
}

// How a camera looks at the world; both are orthographic.
//  Side: from +x towards -x. Screen right is world +z (forward), screen up is world +y.
//  Top:  from above, looking down. Screen right is world +x, screen up is world +z.
enum class CameraView { Side, Top };

// A camera centred on its object's position (its rotation is not used).
class Camera : public Component {
public:
    CameraView view = CameraView::Side;
    float orthographicSize = 8;  // half the visible height in world units
    Color backgroundColor{0.55f, 0.78f, 0.95f, 1};
    int depth = 0;                          // among cameras of one scene, the highest depth is shown
    std::uint32_t cullingMask = 0xFFFFFFFFu;  // layers it shows

    Camera();
    ~Camera() override;

    // Screen pixels per world unit on a screen of `screen` pixels (0 for a bad size).
    float PixelsPerUnit(Vec2 screen) const;
    // Screen point of a world point: UI screen space (origin bottom-left, y up), as taps and UI rectangles use.
    Vec2 WorldToScreenPoint(Vec3 world, Vec2 screen) const;
    // Distance of a world point from the camera along its view direction (larger is farther).
    float ViewDistance(Vec3 world) const;
    Vec3 ViewForward() const;

    // The camera the screen shows: among enabled cameras on active objects, those in the active scene come first,
    // then the highest depth, then the first created. Null when there is none.
    static Camera* Main();

private:
    friend struct detail::RenderWorld;
    detail::RenderWorld* world_ = nullptr;
};

enum class Shape { Box, Sphere, Capsule };

// A flat-coloured solid seen by the camera:
//  Box: size is the full extent along the object's local axes.
//  Sphere: diameter is the largest component of size.
//  Capsule: along local y, size.y the full height, diameter the larger of size.x and size.z.
// Position, rotation and scale follow the object's Transform; `center` offsets the shape in local units.
// A figure (a character) carries a short label drawn centred on the shape, sized to the shape on screen, and
// an outline that keeps it apart from a background of a similar colour.
class ShapeRenderer : public Component {
public:
    Shape shape = Shape::Box;
    Vec3 size{1, 1, 1};
    Vec3 center{};
    Color color{1, 1, 1, 1};
    bool visible = true;
    int sortingOrder = 0;  // drawn in ascending order; within one order, farther shapes first
    std::string label;                // a letter or two; empty draws none
    Color labelColor{1, 1, 1, 1};
    float outlineWidth = 0;           // screen pixels around the shape; 0 draws none
    Color outlineColor{0, 0, 0, 1};

    ShapeRenderer();
    ~ShapeRenderer() override;

    // Drawn at all: visible, enabled, on an active object and not being destroyed.
    bool Drawn() const;

    // Every renderer of the current process in creation order (drawn or not). Needs a running Runtime.
    static const std::vector<ShapeRenderer*>& All();
    std::uint64_t sequence() const { return sequence_; }

private:
    friend struct detail::RenderWorld;
    detail::RenderWorld* world_ = nullptr;
    std::uint64_t sequence_ = 0;
};

}  // namespace engine
