#include "game/race/level_builder.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/json_fields.h"
#include "engine/physics.h"
#include "engine/render.h"
#include "game/race/physics_layers.h"
#include "engine/resources.h"
#include "engine/runtime.h"
#include "game/flow/level_data.h"
#include "game/race/level_props.h"
#include "game/race/runner_data.h"
#include "game/race/tags.h"

namespace shiftrace {

namespace {

using engine::Color;
using engine::GameObject;
using engine::Vec3;

// Content limits in world units: no stretch longer, no rise or drop higher, no pit deeper; where the track
// starts and how far its run-off reaches.
constexpr double kMaxLength = 200;
constexpr double kMaxHeight = 50;
constexpr double kMaxDepth = 20;
constexpr double kMaxReach = 1000;

// The numbers a prop may carry (the builders read them as floats) and their limits.
struct PropNumber {
    const char* name;
    double lo, hi;
};
constexpr PropNumber kPropNumbers[] = {
    {"at", 0, kMaxLength},        {"height", -kMaxHeight, kMaxHeight}, {"scrollSpeed", -100, 100},
    {"explosionForce", 0, 10000}, {"upwardModifier", -100, 100},       {"explosionRadius", 0, 100},
    {"destroyFXDelay", 0, 60},    {"partsDisableDelay", 0, 60},
};

// What is wrong with one prop's values ("at: 1e+30 is out of range (0 to 200)"), empty when nothing is.
std::string PropValueFault(const nlohmann::json& prop) {
    for (const PropNumber& n : kPropNumbers) {
        auto it = prop.find(n.name);
        if (it == prop.end()) continue;
        if (!it->is_number()) return fmt::format("{}: expected number", n.name);
        if (std::string why = engine::InRange{n.lo, n.hi}(it->get<double>()); !why.empty())
            return fmt::format("{}: {}", n.name, why);
    }
    if (auto it = prop.find("flashOnly"); it != prop.end() && !it->is_boolean())
        return "flashOnly: expected boolean";
    return {};
}

// Field rule for a segment's props: a list of props, or one prop object for a road block.
struct PropValues {
    std::string operator()(const nlohmann::json& props) const {
        if (props.is_object()) {
            if (std::string why = PropValueFault(props); !why.empty()) return "." + why;
        } else if (props.is_array()) {
            for (std::size_t i = 0; i < props.size(); ++i)
                if (props[i].is_object())
                    if (std::string why = PropValueFault(props[i]); !why.empty())
                        return fmt::format("[{}].{}", i, why);
        }
        return {};
    }
};

// One stretch of track as the level asset describes it.
struct SegmentAsset {
    std::string type;
    float length = 0;
    float height = 0;  // wall, heli bridge, slope rise/drop, step down
    float depth = 0;   // water basin, gap
    float top = 4;     // road on a wall's plateau
    nlohmann::json props;

    template <class V>
    void Fields(V& v) {
        v("type", type);
        v("length", length, engine::InRange(0, kMaxLength));
        v("height", height, engine::InRange(0, kMaxHeight));
        v("depth", depth, engine::InRange(0, kMaxDepth));
        v("top", top, engine::InRange(0, kMaxLength));
        v("props", props, PropValues{});
    }
};

struct LevelAsset {
    float startZ = LevelLayout::StartZ - 6.f;
    float runoff = 25;
    std::vector<SegmentAsset> segments;

    template <class V>
    void Fields(V& v) {
        v("startZ", startZ, engine::InRange(-kMaxReach, kMaxReach));
        v("runoff", runoff, engine::InRange(0, kMaxReach));
        v("segments", segments);
    }
};

constexpr float kHalfWidth = LevelLayout::TrackHalfWidth;
constexpr float kWidth = 2 * kHalfWidth;
constexpr float kVolumeTop = LevelLayout::VolumeHeight;
constexpr float kVolumeBelow = 0.5f;
constexpr float kWallApproach = 0.8f;  // depth of the climbing volume in front of a wall
constexpr float kWallAbove = 1.2f;     // a climber leaves the volume this far above the wall top
constexpr float kBodyDepth = 4.f;      // earth below the lowest surface
constexpr float kBedrockDepth = 12.f;  // drawn earth below that, so the camera never sees under the level
constexpr float kRampLip = 0.03f;

Color TerrainColor(std::string_view tag) {
    if (tag == Tags::Water) return {0.20f, 0.45f, 0.90f, 1};
    if (tag == Tags::RockClimbWall) return {0.66f, 0.62f, 0.56f, 1};
    if (tag == Tags::Sand) return {0.93f, 0.82f, 0.50f, 1};
    if (tag == Tags::UpwardsSlope) return {0.45f, 0.62f, 0.35f, 1};
    if (tag == Tags::DownwardsSlope) return {0.33f, 0.55f, 0.45f, 1};
    if (tag == Tags::BridgeTree) return {0.55f, 0.35f, 0.15f, 1};
    if (tag == Tags::WoodBlocksToBreak) return {0.80f, 0.55f, 0.25f, 1};
    if (tag == Tags::HeliBridge) return {0.55f, 0.62f, 0.72f, 1};
    if (tag == Tags::Snow) return {0.95f, 0.97f, 1.00f, 1};
    if (tag == Tags::LogToGoUnder) return {0.40f, 0.25f, 0.10f, 1};
    if (tag == Tags::Finish) return {0.95f, 0.20f, 0.20f, 1};
    return {0.45f, 0.45f, 0.50f, 1};  // road
}
// The drawing a terrain's surface strip is filled with, and the world size of one copy of it.
struct SurfaceArt {
    const char* art;
    engine::Vec2 tile;
};
SurfaceArt TerrainArt(std::string_view tag) {
    if (tag == Tags::Water) return {"Terrain/Water", {2.5f, 1.2f}};
    if (tag == Tags::RockClimbWall) return {"Terrain/RockClimbWall", {1.2f, 1.2f}};
    if (tag == Tags::Sand) return {"Terrain/Sand", {2.f, 0.3f}};
    if (tag == Tags::UpwardsSlope) return {"Terrain/Slope", {2.f, 0.3f}};
    if (tag == Tags::DownwardsSlope) return {"Terrain/SlopeDown", {2.f, 0.3f}};
    if (tag == Tags::BridgeTree) return {"Terrain/BridgeTree", {2.f, 0.45f}};
    if (tag == Tags::WoodBlocksToBreak) return {"Terrain/WoodBlock", {0.48f, 0.88f}};
    if (tag == Tags::HeliBridge) return {"Terrain/HeliBridge", {1.5f, 0.6f}};
    if (tag == Tags::Snow) return {"Terrain/Snow", {2.f, 0.3f}};
    if (tag == Tags::LogToGoUnder) return {"Terrain/Log", {2.f, 0.8f}};
    if (tag == Tags::Finish) return {"Terrain/Finish", {0.4f, 0.3f}};
    return {"Terrain/Road", {2.f, 0.3f}};
}
constexpr SurfaceArt kEarthArt{"Terrain/Earth", {2.f, 2.f}};
constexpr SurfaceArt kPitArt{"Terrain/Pit", {3.f, 4.f}};

engine::ShapeRenderer* Dress(engine::ShapeRenderer* r, SurfaceArt a, engine::Vec2 scroll = {}) {
    r->art = a.art;
    r->artTile = a.tile;
    r->artScroll = scroll;
    return r;
}

constexpr Color kEarth{0.36f, 0.28f, 0.21f, 1};
constexpr Color kPit{0.16f, 0.13f, 0.11f, 1};

Color Translucent(Color c, float a) { return {c.r, c.g, c.b, a}; }

int Layer(std::string_view name) { return GameLayers::Named(name); }

class Builder {
public:
    Builder(engine::Runtime& rt, GameObject& root, int templateNumber)
        : rt_(rt), root_(root), templateNumber_(templateNumber) {
        track_ = rt.CreateObject("Track", &root.transform());
        volumes_ = rt.CreateObject("Volumes", &root.transform());
        props_ = rt.CreateObject("Props", &root.transform());
    }

    bool Build(const LevelAsset& level);
    engine::Transform* finishLine() const { return finishLine_; }

private:
    // ---- primitives ----
    GameObject* Object(GameObject* parent, std::string name, Vec3 position) {
        GameObject* go = rt_.CreateObject(std::move(name), &parent->transform());
        // Positions are in level space; the root may have been placed under a moved parent.
        go->transform().SetPosition(root_.transform().TransformPoint(position));
        go->transform().SetRotation(root_.transform().rotation());
        return go;
    }
    engine::ShapeRenderer* Paint(GameObject* go, Vec3 size, Color color, int order,
                                 engine::Shape shape = engine::Shape::Box) {
        auto* r = go->AddComponent<engine::ShapeRenderer>();
        r->shape = shape;
        r->size = size;
        r->color = color;
        r->sortingOrder = order;
        return r;
    }
    // Solid box between z0..z1 and y0..y1; friction off because runners are driven by velocity.
    GameObject* Solid(std::string name, float z0, float z1, float y0, float y1, Color color,
                      std::string_view layer = "Ground", GameObject* parent = nullptr) {
        GameObject* go = Object(parent ? parent : track_, std::move(name), {0, (y0 + y1) / 2, (z0 + z1) / 2});
        go->layer = Layer(layer);
        const Vec3 size{kWidth, y1 - y0, z1 - z0};
        auto* c = go->AddComponent<engine::BoxCollider>(Vec3{}, size);
        c->SetFriction(0);
        Paint(go, size, color, 0);
        return go;
    }
    // An art-filled face over `owner`'s box of `size` (centred on it): drawn from a child standing at the
    // box's bottom, so each copy of the art starts at the bottom edge and a strip one copy tall shows it whole.
    engine::ShapeRenderer* Slab(GameObject* owner, Vec3 size, Color color, int order, SurfaceArt art,
                                engine::Vec2 scroll = {}) {
        GameObject* face = rt_.CreateObject("Face", &owner->transform());
        face->transform().localPosition = {0, -size.y / 2, 0};
        engine::ShapeRenderer* r = Dress(Paint(face, size, color, order), art, scroll);
        r->center = {0, size.y / 2, 0};
        return r;
    }
    // A drawing standing in the level (signs, the finish arch, the helicopter).
    engine::ArtRenderer* Drawing(GameObject* parent, std::string name, Vec3 position, std::string art,
                                 engine::Vec2 size, int order) {
        GameObject* go = Object(parent, std::move(name), position);
        auto* a = go->AddComponent<engine::ArtRenderer>();
        a->art = std::move(art);
        a->size = size;
        a->sortingOrder = order;
        return a;
    }
    // Earth from the level's bottom up to `surface`, topped by a strip in the terrain's colour.
    GameObject* Ground(std::string_view tag, float z0, float z1, float surface, bool strip = true) {
        if (z1 - z0 <= 1e-3f) return nullptr;
        GameObject* g = Solid(fmt::format("Ground{}", count_++), z0, z1, bottom_, surface, kEarth);
        Dress(g->GetComponent<engine::ShapeRenderer>(), kEarthArt);
        if (!strip) return g;  // a ramp on top shows the surface
        GameObject* top = Object(g, "Surface", {0, surface - 0.15f, (z0 + z1) / 2});
        Slab(top, {kWidth, 0.3f, z1 - z0}, TerrainColor(tag), 1, TerrainArt(tag));
        return g;
    }
    // Trigger volume tagged with its terrain, on the terrain layer.
    GameObject* Volume(std::string_view tag, float z0, float z1, float y0, float y1, GameObject* parent = nullptr) {
        GameObject* go = Object(parent ? parent : volumes_, fmt::format("{}{}", tag, count_++),
                                {0, (y0 + y1) / 2, (z0 + z1) / 2});
        go->tag = std::string(tag);
        go->layer = Layer("Terrain");
        const Vec3 size{kWidth, y1 - y0, z1 - z0};
        go->AddComponent<engine::BoxCollider>(Vec3{}, size)->SetIsTrigger(true);
        // Kept for debugging views; the terrain's own art is what a player reads.
        Paint(go, size, Translucent(TerrainColor(tag), 0.15f), -1)->visible = false;
        return go;
    }
    // A ramp over z0..z1 between heights yLow and yHigh; `up` rises along +z.
    void Ramp(std::string_view tag, float z0, float z1, float yLow, float yHigh, bool up, GameObject* parent) {
        // The high end stands a hair above the flat it meets, so a body pressed into the ramp does not
        // catch on that flat's corner.
        yHigh += kRampLip;
        const float len = z1 - z0, rise = yHigh - yLow;
        GameObject* w = Object(parent, fmt::format("Ramp{}", count_++), {0, (yLow + yHigh) / 2, (z0 + z1) / 2});
        w->layer = Layer("Ground");
        // The prism spelled out point by point: a wedge turned about y comes out as a box in the race plane.
        const float hx = kWidth / 2, hy = rise / 2, hz = len / 2, highZ = up ? hz : -hz;
        std::vector<Vec3> prism;
        for (float x : {-hx, hx}) {
            prism.push_back({x, -hy, -hz});
            prism.push_back({x, -hy, hz});
            prism.push_back({x, hy, highZ});
        }
        w->AddComponent<engine::ConvexCollider>(std::move(prism))->SetFriction(0);
        // Seen from the side: a slab along the slope over a stair of earth.
        const float angle = std::atan2(rise, len);
        const float deg = angle * 180.f / 3.14159265f;
        const float slab = 0.3f;
        GameObject* s = Object(w, "Surface",
                               {0, (yLow + yHigh) / 2 - std::cos(angle) * slab / 2,
                                (z0 + z1) / 2 + (up ? 1.f : -1.f) * std::sin(angle) * slab / 2});
        s->transform().SetRotation(root_.transform().rotation() * engine::Quat::Euler({up ? -deg : deg, 0, 0}));
        SurfaceArt surface = TerrainArt(tag);
        if (tag == Tags::Water || tag == Tags::Road) surface = TerrainArt(Tags::Road);  // banks and run-ups
        Slab(s, {kWidth, slab, std::sqrt(len * len + rise * rise)}, TerrainColor(tag), 1, surface);
        constexpr int kSteps = 8;
        for (int i = 0; i < kSteps; ++i) {
            const float fz0 = z0 + len * i / kSteps, fz1 = z0 + len * (i + 1) / kSteps;
            // Each step as high as the slope's lower end over it, so none shows above the slab.
            const float f = static_cast<float>(up ? i : kSteps - 1 - i) / kSteps;
            const float h = rise * f;
            if (h <= 0.05f) continue;
            GameObject* step = Object(w, fmt::format("Fill{}", i), {0, yLow + h / 2, (fz0 + fz1) / 2});
            Dress(Paint(step, {kWidth, h, fz1 - fz0}, kEarth, 0), kEarthArt);
        }
    }

    // ---- segments: each lays its stretch of track from z_ at height y_ and moves both on ----
    void LaySegment(const SegmentAsset& s, float runoff);
    void LayFlat(const SegmentAsset& s);  // Road, Sand, Snow
    void LayWater(const SegmentAsset& s);
    void LaySlope(const SegmentAsset& s);  // UpwardsSlope, DownwardsSlope
    void LayClimbingWall(const SegmentAsset& s);
    void LayHeliBridge(const SegmentAsset& s);
    void LayBridgeTree(const SegmentAsset& s);
    void LayLog(const SegmentAsset& s);
    void LayRoadBlock(const SegmentAsset& s);
    void LayGap(const SegmentAsset& s);
    void LayFinish(const SegmentAsset& s, float runoff);

    // ---- props ----
    void PlaceProps(const nlohmann::json& props, float z0, float surface);
    GameObject* Prop(const nlohmann::json& prop, std::string_view kind, Vec3 at);
    GameObject* RoadBlock(float z0, float z1, float surface, const nlohmann::json& prop);

    bool Fail(const std::string& why) {
        rt_.console().Write(engine::LogLevel::Error,
                            fmt::format("LevelBuilder: {}: {}", LevelTemplatePath(templateNumber_), why));
        return false;
    }

    engine::Runtime& rt_;
    GameObject& root_;
    int templateNumber_;
    GameObject* track_;
    GameObject* volumes_;
    GameObject* props_;
    engine::Transform* finishLine_ = nullptr;
    struct PendingProp {
        GameObject* go;
        nlohmann::json json;
        std::string kind;
    };
    std::vector<PendingProp> pending_;
    float bottom_ = 0;
    float z_ = 0, y_ = 0;  // where the next segment starts
    int count_ = 0;
};

// The lowest surface the segments reach, so every ground block can stand on one common bottom.
std::optional<float> LowestSurface(const LevelAsset& level, std::string* error) {
    float y = 0, low = 0;
    for (std::size_t i = 0; i < level.segments.size(); ++i) {
        const SegmentAsset& s = level.segments[i];
        const std::string_view t = s.type;
        auto bad = [&](std::string_view what) {
            *error = fmt::format("segment {} ({}): {}", i, s.type, what);
            return std::nullopt;
        };
        const bool needsLength = t == "Road" || t == "Sand" || t == "Snow" || t == "BridgeTree" ||
                                 t == "Water" || t == "UpwardsSlope" || t == "DownwardsSlope" ||
                                 t == "LogToGoUnder" || t == "Gap" || t == "HeliBridge";
        if (needsLength && !(s.length > 0)) return bad("length must be positive");
        if (t == "Road" || t == "Sand" || t == "Snow" || t == "LogToGoUnder" || t == "Finish" ||
            t == "WoodBlocksToBreak") {
        } else if (t == "Water" || t == "Gap") {
            const float d = s.depth > 0 ? s.depth : (t == "Water" ? 1.2f : 3.f);
            if (t == "Gap" && s.length < 2 * d + 1) return bad("too short for its depth");
            if (t == "Water" && s.length < 6 * d + 1) return bad("too short for its depth");
            low = std::min(low, y - d);
        } else if (t == "BridgeTree" || t == "HeliBridge") {
            low = std::min(low, y - 4);
            if (t == "HeliBridge" && !(s.height > 0)) return bad("height must be positive");
        } else if (t == "UpwardsSlope" || t == "RockClimbWall") {
            if (!(s.height > 0)) return bad("height must be positive");
            y += s.height;
        } else if (t == "DownwardsSlope" || t == "Drop") {
            if (!(s.height > 0)) return bad("height must be positive");
            y -= s.height;
            low = std::min(low, y);
        } else {
            return bad("unknown segment type");
        }
    }
    if (level.segments.empty() || level.segments.back().type != "Finish") {
        *error = "the last segment must be Finish";
        return std::nullopt;
    }
    return low;
}

bool Builder::Build(const LevelAsset& level) {
    std::string error;
    std::optional<float> low = LowestSurface(level, &error);
    if (!low) return Fail(error);
    bottom_ = *low - kBodyDepth;

    z_ = level.startZ;
    y_ = 0;
    for (const SegmentAsset& s : level.segments) {
        const float z0 = z_;
        LaySegment(s, level.runoff);
        if (s.type != "WoodBlocksToBreak" && !s.props.is_null()) PlaceProps(s.props, z0, y_);
    }
    // Only drawn: the solid earth above keeps the colliders the races were tuned on.
    GameObject* bedrock = Object(track_, "Bedrock", {0, bottom_ - kBedrockDepth / 2, (level.startZ + z_) / 2});
    Dress(Paint(bedrock, {kWidth, kBedrockDepth, z_ - level.startZ + 20.f}, kEarth, 0), kEarthArt);
    const LevelPropRegistry& registry = LevelPropRegistry::Current();
    for (PendingProp& p : pending_) registry.Build(p.kind, *p.go, p.json);
    return finishLine_ != nullptr;
}

void Builder::LaySegment(const SegmentAsset& s, float runoff) {
    const std::string_view t = s.type;
    if (t == "Road" || t == "Sand" || t == "Snow") {
        LayFlat(s);
    } else if (t == "Water") {
        LayWater(s);
    } else if (t == "UpwardsSlope" || t == "DownwardsSlope") {
        LaySlope(s);
    } else if (t == "RockClimbWall") {
        LayClimbingWall(s);
    } else if (t == "HeliBridge") {
        LayHeliBridge(s);
    } else if (t == "BridgeTree") {
        LayBridgeTree(s);
    } else if (t == "LogToGoUnder") {
        LayLog(s);
    } else if (t == "WoodBlocksToBreak") {
        LayRoadBlock(s);
    } else if (t == "Gap") {
        LayGap(s);
    } else if (t == "Drop") {
        // A sign at the edge warns of the step down.
        Drawing(props_, fmt::format("DropSign{}", count_++), {0, y_, z_ - 0.5f}, "Terrain/DropSign", {0.6f, 1.f}, 2);
        y_ -= s.height;
    } else if (t == "Finish") {
        LayFinish(s, runoff);
    }
}

void Builder::LayFlat(const SegmentAsset& s) {
    const std::string_view t = s.type;
    const std::string_view tag = t == "Sand" ? Tags::Sand : (t == "Snow" ? Tags::Snow : Tags::Road);
    const float z0 = z_, y = y_;
    Ground(tag, z0, z0 + s.length, y);
    Volume(tag, z0, z0 + s.length, y - kVolumeBelow, y + kVolumeTop);
    z_ += s.length;
}

void Builder::LayWater(const SegmentAsset& s) {
    const float z0 = z_, y = y_;
    const float d = s.depth > 0 ? s.depth : 1.2f, bank = 3 * d, z1 = z0 + s.length;
    Ground(Tags::Water, z0, z1, y - d);
    GameObject* basin = Object(track_, fmt::format("Basin{}", count_++), {0, y, z0});
    Ramp(Tags::Water, z0, z0 + bank, y - d, y, false, basin);
    Ramp(Tags::Water, z1 - bank, z1, y - d, y, true, basin);
    nlohmann::json surface = {{"kind", PropKinds::WaterSurface}, {"scrollSpeed", 0.3}};
    GameObject* water = Prop(surface, PropKinds::WaterSurface, {0, y - d / 2 - 0.05f, (z0 + z1) / 2});
    // Waves roll along the surface.
    SurfaceArt waves = TerrainArt(Tags::Water);
    waves.tile.y = d - 0.1f;
    Slab(water, {kWidth, d - 0.1f, s.length}, Translucent(TerrainColor(Tags::Water), 0.55f), 3, waves, {0.8f, 0});
    Volume(Tags::Water, z0, z1, y - d - kVolumeBelow, y + kVolumeTop);
    z_ = z1;
}

void Builder::LaySlope(const SegmentAsset& s) {
    const float z0 = z_, y = y_;
    const bool up = s.type == "UpwardsSlope";
    const std::string_view tag = up ? Tags::UpwardsSlope : Tags::DownwardsSlope;
    const float z1 = z0 + s.length, yLow = up ? y : y - s.height, yHigh = up ? y + s.height : y;
    Ground(tag, z0, z1, yLow, false);
    Ramp(tag, z0, z1, yLow, yHigh, up, track_);
    Volume(tag, z0, z1, yLow - kVolumeBelow, yHigh + kVolumeTop);
    y_ = up ? yHigh : yLow;
    z_ = z1;
}

void Builder::LayClimbingWall(const SegmentAsset& s) {
    // Approach at the foot, the wall face, then road on the plateau.
    const float z0 = z_, y = y_;
    const float zw = z0 + kWallApproach, top = y + s.height, z1 = zw + std::max(s.top, 2.f);
    Ground(Tags::Road, z0, zw, y);
    Volume(Tags::RockClimbWall, z0, zw + 0.05f, y - kVolumeBelow, top + kWallAbove);
    // The plateau's whole block is the climbing wall: stone with holds from its foot to its top.
    if (GameObject* cliff = Ground(Tags::Road, zw, z1, top))
        Dress(cliff->GetComponent<engine::ShapeRenderer>(), TerrainArt(Tags::RockClimbWall));
    GameObject* face = Object(track_, fmt::format("WallFace{}", count_++), {0, (y + top) / 2, zw + 0.15f});
    Dress(Paint(face, {kWidth + 0.1f, s.height, 0.3f}, TerrainColor(Tags::RockClimbWall), 2),
          TerrainArt(Tags::RockClimbWall));
    Volume(Tags::Road, zw + 0.05f, z1, top - kVolumeBelow, top + kVolumeTop);
    y_ = top;
    z_ = z1;
}

void Builder::LayHeliBridge(const SegmentAsset& s) {
    // Only a flyer gets up the pillar; the deck spans a chasm and ends in a drop to the far side.
    const float z0 = z_, y = y_;
    const float zp = z0 + kWallApproach, deck = y + s.height, z1 = zp + s.length;
    Ground(Tags::Road, z0, zp, y);
    Volume(Tags::HeliBridge, z0, zp + 0.05f, y - kVolumeBelow, deck + kWallAbove);
    for (GameObject* steel :
         {Solid(fmt::format("Pillar{}", count_++), zp, zp + 0.6f, bottom_, deck, TerrainColor(Tags::HeliBridge)),
          Solid(fmt::format("Deck{}", count_++), zp + 0.6f, z1, deck - 0.4f, deck, TerrainColor(Tags::HeliBridge))})
        Dress(steel->GetComponent<engine::ShapeRenderer>(), TerrainArt(Tags::HeliBridge))->artTile.y = 0.4f;
    Ground(Tags::Road, zp + 0.6f, z1, y - 4);
    GameObject* chasm = Object(track_, fmt::format("Chasm{}", count_++), {0, y - 2, (zp + z1) / 2 + 0.3f});
    Dress(Paint(chasm, {kWidth - 0.2f, 4, z1 - zp - 0.6f}, kPit, 0), kPitArt);
    GameObject* heli = Object(track_, fmt::format("Helicopter{}", count_++), {0, deck + 2.2f, z0 + 0.4f});
    Paint(heli, {1.6f, 0.9f, 1.6f}, {0.25f, 0.30f, 0.35f, 1}, 2, engine::Shape::Sphere)->visible = false;
    GameObject* rotor = Object(heli, "Rotor", {0, deck + 2.8f, z0 + 0.4f});
    Paint(rotor, {0.1f, 0.08f, 3.f}, {0.1f, 0.1f, 0.1f, 1}, 2)->visible = false;
    engine::ArtRenderer* chopper = Drawing(heli, "Drawing", {0, deck + 1.7f, z0 + 0.4f}, "Terrain/Helicopter",
                                           {3.2f, 2.f}, 2);
    chopper->anchor = {0.5f, 0};
    Volume(Tags::Road, zp + 0.05f, z1, deck - kVolumeBelow, deck + kVolumeTop);
    z_ = z1;
}

void Builder::LayBridgeTree(const SegmentAsset& s) {
    // A trunk over a ravine: solid footing, slow for anyone who is not sure-footed.
    const float z0 = z_, y = y_;
    const float z1 = z0 + s.length;
    Ground(Tags::Road, z0, z1, y - 4);
    GameObject* trunk = Solid(fmt::format("Trunk{}", count_++), z0 - 0.2f, z1 + 0.2f, y - 0.45f, y,
                              TerrainColor(Tags::BridgeTree));
    trunk->GetComponent<engine::ShapeRenderer>()->visible = false;
    Slab(trunk, {kWidth, 0.45f, z1 - z0 + 0.4f}, TerrainColor(Tags::BridgeTree), 0, TerrainArt(Tags::BridgeTree));
    GameObject* ravine = Object(track_, fmt::format("Ravine{}", count_++), {0, y - 2.2f, (z0 + z1) / 2});
    Dress(Paint(ravine, {kWidth - 0.2f, 3.5f, s.length}, kPit, 0), kPitArt);
    Volume(Tags::BridgeTree, z0, z1, y - kVolumeBelow, y + kVolumeTop);
    z_ = z1;
}

void Builder::LayLog(const SegmentAsset& s) {
    const float z0 = z_, y = y_;
    const float z1 = z0 + s.length, clear = LevelLayout::LogClearance;
    Ground(Tags::Road, z0, z1, y);
    GameObject* log = Solid(fmt::format("Log{}", count_++), z0, z1, y + clear, y + clear + 0.8f,
                            TerrainColor(Tags::LogToGoUnder), "Wall");
    log->GetComponent<engine::ShapeRenderer>()->visible = false;
    Slab(log, {kWidth, 0.8f, z1 - z0}, TerrainColor(Tags::LogToGoUnder), 0, TerrainArt(Tags::LogToGoUnder));
    // The volume starts half a unit in: a flyer that meets the log's face is pushed back out, and a volume
    // starting at the face would flip its terrain to and fro faster than anyone can think.
    Volume(Tags::LogToGoUnder, std::min(z0 + 0.5f, z1), z1, y - kVolumeBelow, y + clear);
    z_ = z1;
}

void Builder::LayRoadBlock(const SegmentAsset& s) {
    const float z0 = z_, y = y_;
    const float z1 = z0 + (s.length > 0 ? s.length : 3.f);
    Ground(Tags::Road, z0, z1, y);
    nlohmann::json prop = s.props.is_object() ? s.props : nlohmann::json::object();
    RoadBlock(z0, z1, y, prop);
    z_ = z1;
}

void Builder::LayGap(const SegmentAsset& s) {
    // A pit a glider sails over; everyone else drops in and runs up the far ramp.
    const float z0 = z_, y = y_;
    const float d = s.depth > 0 ? s.depth : 3.f, z1 = z0 + s.length, ramp = 2 * d;
    Ground(Tags::Road, z0, z1, y - d);
    Ramp(Tags::Road, z1 - ramp, z1, y - d, y, true, track_);
    Volume(Tags::Road, z0, z1, y - d - kVolumeBelow, y + kVolumeTop);
    z_ = z1;
}

void Builder::LayFinish(const SegmentAsset& s, float runoff) {
    const float z0 = z_, y = y_;
    const float z1 = z0 + (s.length > 0 ? s.length : 4.f);
    Ground(Tags::Finish, z0, z1, y);
    // Tall enough to catch a glider sailing in from a high drop.
    constexpr float kGliderReach = 20;
    GameObject* finish = Volume(Tags::Finish, z0, z1, y - kVolumeBelow, y + kVolumeTop + kGliderReach);
    // Drawn at the height of the other volumes; the extra reach is for the physics only.
    auto* finishShape = finish->GetComponent<engine::ShapeRenderer>();
    finishShape->color = Translucent(TerrainColor(Tags::Finish), 0.25f);
    finishShape->size.y = kVolumeTop + kVolumeBelow;
    finishShape->center.y = -kGliderReach / 2;
    GameObject* line = Object(&root_, "FinishLine", {0, y, z0});
    Paint(line, {kWidth, 0.05f, 0.4f}, {1, 1, 1, 1}, 2);
    for (int i = 0; i < 2; ++i) {
        GameObject* post = Object(line, fmt::format("Post{}", i), {0, y + 1.75f + i * 1.5f, z0});
        Paint(post, {kWidth, 0.2f, 0.4f}, i ? Color{1, 1, 1, 1} : TerrainColor(Tags::Finish), 2)->visible = false;
    }
    // The arch: striped posts and a checkered banner over the line, in front of the runners.
    Drawing(line, "Arch", {0, y, z0}, "Terrain/FinishLine", {2.4f, 4.f}, 6);
    finishLine_ = &line->transform();
    // Run-off so runners that keep going after the finish stay on the track.
    const float z2 = z1 + std::max(runoff, 5.f);
    Ground(Tags::Road, z1, z2, y);
    Volume(Tags::Road, z1, z2, y - kVolumeBelow, y + kVolumeTop);
    Solid("EndWall", z2, z2 + 1, bottom_, y + 8, kEarth);
    z_ = z2;
}

GameObject* Builder::Prop(const nlohmann::json& prop, std::string_view kind, Vec3 at) {
    GameObject* go = Object(props_, fmt::format("{}{}", kind, count_++), at);
    // Runs after the prop's shapes exist, so the race code can find and wire them.
    pending_.push_back({go, prop, std::string(kind)});
    return go;
}

void Builder::PlaceProps(const nlohmann::json& props, float z0, float surface) {
    if (!props.is_array()) {
        Fail("segment props must be an array");
        return;
    }
    for (const nlohmann::json& p : props) {
        if (!p.is_object() || !p.contains("kind") || !p["kind"].is_string()) {
            Fail("a prop needs a string \"kind\"");
            continue;
        }
        const std::string kind = p["kind"].get<std::string>();
        const float at = p.contains("at") && p["at"].is_number() ? p["at"].get<float>() : 0.f;
        const float height = p.contains("height") && p["height"].is_number() ? p["height"].get<float>() : 0.f;
        const Vec3 pos{0, surface + height, z0 + at};
        if (kind == PropKinds::Enemy) {
            GameObject* e = Prop(p, kind, pos);
            GameObject* gfx = Object(e, "Gfx", pos + Vec3{0, 0.9f, 0});
            const bool flashOnly = p.contains("flashOnly") && p["flashOnly"].is_boolean() && p["flashOnly"].get<bool>();
            Paint(gfx, {0.9f, 1.8f, 0.9f}, flashOnly ? Color{0.75f, 0.2f, 0.8f, 1} : Color{0.85f, 0.15f, 0.15f, 1}, 2,
                  engine::Shape::Capsule)
                ->visible = false;
            // A thornball facing the runners; the one only the fastest form gets past wears violet.
            engine::ArtRenderer* thorn = gfx->AddComponent<engine::ArtRenderer>();
            thorn->art = "Terrain/Enemy";
            thorn->size = {1.1f, 2.f};
            thorn->anchor = {0.5f, 0.5f};
            thorn->sortingOrder = 2;
            if (flashOnly) thorn->tint = {0.8f, 0.55f, 1.f, 1};
            GameObject* attack = Object(e, "AttackTrigger", pos + Vec3{0, 1, -1.5f});
            attack->AddComponent<engine::BoxCollider>(Vec3{}, Vec3{kWidth, 2, 2})->SetIsTrigger(true);
            GameObject* death = Object(e, "DeathTrigger", pos + Vec3{0, 1, 0});
            death->AddComponent<engine::BoxCollider>(Vec3{}, Vec3{kWidth, 2, 1})->SetIsTrigger(true);
        } else if (kind == PropKinds::KeyPickup) {
            GameObject* k = Prop(p, kind, pos + Vec3{0, 1, 0});
            k->layer = Layer("Pickup");
            k->AddComponent<engine::SphereCollider>(Vec3{}, 0.5f)->SetIsTrigger(true);
            GameObject* gfx = Object(k, "Gfx", pos + Vec3{0, 1, 0});
            Paint(gfx, {0.6f, 0.6f, 0.6f}, {1.0f, 0.84f, 0.1f, 1}, 2, engine::Shape::Sphere)->visible = false;
            engine::ArtRenderer* key = gfx->AddComponent<engine::ArtRenderer>();
            key->art = "Items/Key";
            key->size = {0.8f, 0.8f};
            key->anchor = {0.5f, 0.5f};
            key->sortingOrder = 2;
        } else {
            // Unknown kinds still show where they stand; a registered builder may give them behaviour.
            GameObject* g = Prop(p, kind, pos);
            Paint(g, {0.8f, 0.8f, 0.8f}, {0.8f, 0.8f, 0.8f, 1}, 2);
        }
    }
}

GameObject* Builder::RoadBlock(float z0, float z1, float surface, const nlohmann::json& prop) {
    const float blockH = 1.8f, blockZ = z0 + (z1 - z0) * 0.6f;
    nlohmann::json p = prop;
    p["kind"] = PropKinds::RoadBlock;
    GameObject* block = Prop(p, PropKinds::RoadBlock, {0, surface + (blockH + 1.5f) / 2, (z0 + z1) / 2});
    block->tag = std::string(Tags::WoodBlocksToBreak);
    block->layer = Layer("Terrain");
    const Vec3 trig{kWidth, blockH + 1.5f + kVolumeBelow, z1 - z0};
    block->AddComponent<engine::BoxCollider>(Vec3{0, -kVolumeBelow / 2, 0}, trig)->SetIsTrigger(true);
    engine::ShapeRenderer* zone = Paint(block, trig, Translucent(TerrainColor(Tags::WoodBlocksToBreak), 0.12f), -1);
    zone->center = {0, -kVolumeBelow / 2, 0};
    zone->visible = false;
    GameObject* solid = Solid("Block", blockZ - 0.5f, blockZ + 0.5f, surface, surface + blockH,
                              TerrainColor(Tags::WoodBlocksToBreak), "Wall", block);
    // The pieces carry the look; the solid only blocks.
    solid->GetComponent<engine::ShapeRenderer>()->visible = false;
    GameObject* parts = Object(block, "Parts", {0, surface, blockZ});
    for (int i = 0; i < 4; ++i) {
        const float dz = (i % 2 ? 0.25f : -0.25f), dy = (i / 2 ? 1.35f : 0.45f);
        GameObject* part = Object(parts, fmt::format("Part{}", i), {0, surface + dy, blockZ + dz});
        part->layer = Layer("TransparentFX");
        const Vec3 size{kWidth - 0.4f, 0.88f, 0.48f};
        auto* c = part->AddComponent<engine::BoxCollider>(Vec3{}, size);
        c->SetEnabled(false);
        part->AddComponent<engine::Rigidbody>()->SetKinematic(true);
        const float shade = (i == 0 || i == 3) ? 1.f : 0.85f;
        const Color wood = TerrainColor(Tags::WoodBlocksToBreak);
        // Each piece is a crate of its own, so the stack reads as crates and flies apart as crates.
        Slab(part, size, {wood.r * shade, wood.g * shade, wood.b * shade, 1}, 2, TerrainArt(Tags::WoodBlocksToBreak));
    }
    Object(block, "ExplosionPoint", {0, surface, blockZ - 0.6f});
    return block;
}

// Props the builder would pass over with a console error: a list that is not one, a prop without a kind.
std::string PropShapeFault(const LevelAsset& level) {
    for (std::size_t i = 0; i < level.segments.size(); ++i) {
        const nlohmann::json& props = level.segments[i].props;
        if (props.is_null()) continue;
        if (level.segments[i].type == "WoodBlocksToBreak") {
            if (!props.is_object()) return fmt::format("segments[{}].props: expected object", i);
            continue;
        }
        if (!props.is_array()) return fmt::format("segments[{}].props: expected array", i);
        for (std::size_t j = 0; j < props.size(); ++j)
            if (!props[j].is_object() || !props[j].contains("kind") || !props[j]["kind"].is_string())
                return fmt::format("segments[{}].props[{}].kind: expected string", i, j);
    }
    return {};
}

}  // namespace


engine::GameObject* BuildLevel(engine::Runtime& rt, engine::Transform* parent, const nlohmann::json* asset,
                               int templateNumber) {
    auto fail = [&](const std::string& why) -> engine::GameObject* {
        rt.console().Write(engine::LogLevel::Error,
                           fmt::format("LevelBuilder: {}: {}", LevelTemplatePath(templateNumber), why));
        return nullptr;
    };
    if (!asset) return fail("missing or unreadable asset");
    LevelAsset level;
    if (engine::JsonResult r = engine::OverwriteFromJson(level, *asset); !r) return fail(r.error);
    std::string error;
    if (!LowestSurface(level, &error)) return fail(error);

    engine::Runtime::BuildScope scope(rt);
    engine::GameObject* root = rt.CreateObject(fmt::format("Level{:02d}", templateNumber), parent);
    auto* data = root->AddComponent<LevelData>();
    data->templateNumber = templateNumber;
    Builder b(rt, *root, templateNumber);
    if (!b.Build(level)) {
        rt.Destroy(root);
        return nullptr;
    }
    data->finishLine = b.finishLine();
    return root;
}

std::string LevelAssetFault(const nlohmann::json& asset) {
    LevelAsset level;
    if (engine::JsonResult r = engine::OverwriteFromJson(level, asset); !r) return r.error;
    std::string error;
    if (!LowestSurface(level, &error)) return error;
    return PropShapeFault(level);
}

void RegisterLevelTemplates(engine::Runtime& rt) {
    for (int n = 1; n <= kTotalLevelTemplates; ++n) {
        rt.resources().RegisterTemplate(LevelTemplatePath(n),
                                        [n](engine::Runtime& r, engine::Transform* parent, const nlohmann::json* a) {
                                            return BuildLevel(r, parent, a, n);
                                        });
    }
}

}  // namespace shiftrace
