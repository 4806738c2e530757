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
    // With an alpha above 0 the sky is a vertical gradient from this colour at the top of the screen to
    // backgroundColor at the bottom.
    Color backgroundTopColor{0, 0, 0, 0};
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
    // A surface drawn from art instead of the flat colour: the drawing `art` (a name under content/Art,
    // without ".svg") repeated over the shape's face, one copy per `artTile` world units, sliding by
    // `artScroll` world units a second (moving water). The colour still fills behind it.
    std::string art;
    Vec2 artTile{1, 1};
    Vec2 artScroll{};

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

// One piece of a drawing, so a figure can move by parts: the SVG element `element` (its id; empty is the
// whole drawing) drawn with its own pose. Points are fractions of the drawing's view box, (0,0) its
// bottom-left and (1,1) its top-right, so a pose does not depend on the drawing's units.
struct ArtPart {
    std::string element;
    Vec2 pivot{0.5f, 0.5f};  // the point the part turns and scales about
    Vec2 offset{};           // moves the part, fractions of the drawing
    float rotation = 0;      // degrees, counter-clockwise on screen
    Vec2 scale{1, 1};
    float alpha = 1;
    bool visible = true;
};

// A drawing from content/Art seen by the camera. The drawing spans `size` world units (width, height) on
// screen, placed so its point `anchor` (fractions of the view box) sits at the object's position plus
// `center`; it faces the screen whatever the object's rotation, turned only by `rotation`.
//  parallax: 0 moves with the world; 1 stays fixed on screen; in between drifts behind the track.
//  tileX: repeated side by side across the whole screen width (backgrounds), `size.x` apart.
//  parts: drawn in order, each with its own pose; empty draws the whole drawing once.
class ArtRenderer : public Component {
public:
    std::string art;  // a name under content/Art without ".svg", e.g. "Forms/Hero"
    Vec2 size{1, 1};
    Vec3 center{};
    Vec2 anchor{0.5f, 0};
    float rotation = 0;  // degrees, counter-clockwise on screen
    bool flipX = false;
    Color tint{1, 1, 1, 1};  // its alpha fades the whole drawing
    bool visible = true;
    int sortingOrder = 0;    // shares the order with ShapeRenderer: ascending, farther first within one
    float parallax = 0;
    bool tileX = false;
    std::vector<ArtPart> parts;

    ArtRenderer();
    ~ArtRenderer() override;

    bool Drawn() const;
    // Every art renderer of the current process in creation order (drawn or not). Needs a running Runtime.
    static const std::vector<ArtRenderer*>& All();
    std::uint64_t sequence() const { return sequence_; }

private:
    friend struct detail::RenderWorld;
    detail::RenderWorld* world_ = nullptr;
    std::uint64_t sequence_ = 0;
};

}  // namespace engine
