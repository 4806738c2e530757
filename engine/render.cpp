/*
 * Keeps lists of the cameras, shape renderers and art renderers of the current Runtime, and maps
 * world points to the screen for a camera. Constructors add a component to the RenderWorld and
 * destructors take it out, so the lists stay in creation order. Camera::Main picks the camera to
 * show from its list, while the two All functions return the renderer lists unfiltered and leave
 * the Drawn test to the caller.
 */
#include "engine/render.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime.h"

namespace engine {

namespace detail {
// Cameras and renderers of one process, registered from their constructors so the screen can find them
// without searching every object each frame.
struct RenderWorld {
    std::vector<Camera*> cameras;
    std::vector<ShapeRenderer*> shapes;
    std::vector<ArtRenderer*> arts;
    std::uint64_t nextSequence = 1;

    // Components can outlive this world; with world_ null their destructors skip Unregister
    // instead of touching freed lists.
    ~RenderWorld() {
        for (Camera* c : cameras) c->world_ = nullptr;
        for (ShapeRenderer* s : shapes) s->world_ = nullptr;
        for (ArtRenderer* a : arts) a->world_ = nullptr;
    }
};
}  // namespace detail

namespace {

// Null without a current Runtime; a component built then stays unregistered, and a renderer keeps
// sequence 0.
detail::RenderWorld* CurrentWorld() {
    return Runtime::HasCurrent() ? &Runtime::Current().Static<detail::RenderWorld>() : nullptr;
}

template <class T>
void Unregister(std::vector<T*>& list, T* item) {
    // An ordered erase, not a swap with the last item: Camera::Main breaks ties by list position
    // and All promises creation order.
    auto it = std::find(list.begin(), list.end(), item);
    if (it != list.end()) list.erase(it);
}

}  // namespace

// ---- Camera ----

Camera::Camera() : world_(CurrentWorld()) {
    if (world_) world_->cameras.push_back(this);
}

Camera::~Camera() {
    if (world_) Unregister(world_->cameras, this);
}

float Camera::PixelsPerUnit(Vec2 screen) const {
    // The negated tests also reject NaN. With a height of 720 and orthographicSize 8, 16 units
    // fill the height, so the result is 45.
    if (!(screen.y > 0) || !std::isfinite(screen.y) || !(orthographicSize > 0) || !std::isfinite(orthographicSize))
        return 0;
    return screen.y / (2.f * orthographicSize);
}

Vec3 Camera::ViewForward() const { return view == CameraView::Side ? Vec3{-1, 0, 0} : Vec3{0, -1, 0}; }

Vec2 Camera::WorldToScreenPoint(Vec3 world, Vec2 screen) const {
    const float ppu = PixelsPerUnit(screen);
    const Vec3 eye = transform().position();
    const Vec3 d = world - eye;
    const Vec2 plane = view == CameraView::Side ? Vec2{d.z, d.y} : Vec2{d.x, d.z};
    return {screen.x * 0.5f + plane.x * ppu, screen.y * 0.5f + plane.y * ppu};
}

// For a side camera at x = 10, a point at x = 4 gives (-6) * (-1) = 6; points behind the camera
// come out negative.
float Camera::ViewDistance(Vec3 world) const { return Vec3::Dot(world - transform().position(), ViewForward()); }

Camera* Camera::Main() {
    detail::RenderWorld* w = CurrentWorld();
    if (!w) return nullptr;
    Scene* active = Runtime::Current().ActiveScene();
    Camera* best = nullptr;
    bool bestInActive = false;
    for (Camera* c : w->cameras) {
        if (!c->isActiveAndEnabled() || c->IsDestroying() || c->gameObject().IsDestroying()) continue;
        const bool inActive = active && c->gameObject().scene() == active;
        // Depth counts only between cameras that are both in the active scene or both outside it.
        // The strict > keeps the earlier one on a tie: depths 1, 3, 3 pick the second.
        if (!best || (inActive && !bestInActive) || (inActive == bestInActive && c->depth > best->depth)) {
            best = c;
            bestInActive = inActive;
        }
    }
    return best;
}

// ---- ShapeRenderer ----

ShapeRenderer::ShapeRenderer() : world_(CurrentWorld()) {
    if (world_) {
        sequence_ = world_->nextSequence++;
        world_->shapes.push_back(this);
    }
}

ShapeRenderer::~ShapeRenderer() {
    if (world_) Unregister(world_->shapes, this);
}

bool ShapeRenderer::Drawn() const {
    return visible && isActiveAndEnabled() && !IsDestroying() && !gameObject().IsDestroying();
}

const std::vector<ShapeRenderer*>& ShapeRenderer::All() {
    return Runtime::Current().Static<detail::RenderWorld>().shapes;
}

// ---- ArtRenderer ----

// Shapes and drawings share one sequence, so their creation order settles ties between them too.
ArtRenderer::ArtRenderer() : world_(CurrentWorld()) {
    if (world_) {
        sequence_ = world_->nextSequence++;
        world_->arts.push_back(this);
    }
}

ArtRenderer::~ArtRenderer() {
    if (world_) Unregister(world_->arts, this);
}

bool ArtRenderer::Drawn() const {
    return visible && tint.a > 0 && isActiveAndEnabled() && !IsDestroying() && !gameObject().IsDestroying();
}

const std::vector<ArtRenderer*>& ArtRenderer::All() { return Runtime::Current().Static<detail::RenderWorld>().arts; }

}  // namespace engine
