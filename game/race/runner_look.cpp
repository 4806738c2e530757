/*
 * Turns a form's animator state into a posed drawing. Setup copies the form's part list from
 * FormArtOf into the art renderer; from then on LateUpdate runs Pose, which picks a motion,
 * advances the cycle, works out one angle per kind of limb and writes the angles into the parts by
 * role. Parts are matched by index, so Setup has to run first and the type must stay the same
 * afterwards. Two clocks drive the movement: phase_ for repeating cycles and stateTime_ for what
 * starts afresh with a motion.
 */
#include "game/race/runner_look.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "engine/animation.h"
#include "engine/runtime.h"
#include "game/race/runner.h"

namespace shiftrace {

namespace {

using engine::Color;
using engine::Vec2;
using engine::Vec3;
using Role = FormArt::Role;

// Joints shared by every drawing (a 120 x 160 view box, feet at the bottom, facing right), as fractions.
constexpr Vec2 kHip{0.5f, 0.375f};
constexpr Vec2 kShoulder{0.5f, 0.575f};
constexpr Vec2 kNeck{0.5f, 0.64f};
constexpr float kFeet = 2.f / 160.f;  // the soles stand this far above the drawing's bottom edge
// Width over height, so a drawing 1.6 units high is 1.2 wide.
constexpr float kAspect = 120.f / 160.f;
constexpr float kDegrees = 57.2957795f;
constexpr float kTwoPi = 6.2831853f;

// The limbs every drawing has, with a form's extras before (behind) or after (in front of) them, in the
// drawing's own order.
FormArt Standard(std::initializer_list<FormArt::Part> behind, float height, FormArt::Part extraBetween = {}) {
    FormArt f;
    auto add = [&f](const FormArt::Part& p) {
        // A null element marks an absent extra, which is how the default extraBetween adds
        // nothing. The six standard limbs leave room for four extras; parts beyond kMaxParts are
        // dropped silently.
        if (p.element && f.count < FormArt::kMaxParts) f.parts[static_cast<std::size_t>(f.count++)] = p;
    };
    for (const FormArt::Part& p : behind) add(p);
    add({"arm_back", Role::ArmBack, kShoulder});
    add({"leg_back", Role::LegBack, kHip});
    // Lands over the back limbs but under the body, where the dunebug's shell belongs.
    add(extraBetween);
    add({"body", Role::Body, kHip});
    add({"leg_front", Role::LegFront, kHip});
    add({"head", Role::Head, kNeck});
    add({"arm_front", Role::ArmFront, kShoulder});
    f.height = height;
    return f;
}

float Wave(float phase) { return std::sin(phase); }

}  // namespace

const FormArt& FormArtOf(RunnerType type) {
    // Built together on first use: one guard to pass on every pose rather than one per form.
    struct Arts {
        FormArt miles = Standard({}, 1.6f);
        FormArt clingo = Standard({{"tail", Role::Sway, {0.42f, 0.4f}}}, 1.6f);
        FormArt zipp = Standard({{"scarf", Role::Sway, {0.45f, 0.64f}}}, 1.65f);
        FormArt gillby = Standard({{"fin_back", Role::Sway, {0.37f, 0.52f}}}, 1.55f);
        // The rotor's pivot is given from the bottom-left: 41 of 120 across, and 8 of 160 below
        // the top edge, which makes 0.95.
        FormArt whirly = Standard(
            {{"pack", Role::Fixed, kHip}, {"rotor", Role::Rotor, {41.f / 120.f, 1.f - 8.f / 160.f}}}, 1.75f);
        FormArt swoop =
            Standard({{"tail", Role::Sway, {0.38f, 0.39f}}, {"wings", Role::Wings, kShoulder}}, 1.6f);
        FormArt bonk = Standard({}, 1.75f);
        FormArt tiptail = Standard({{"tail", Role::Sway, {0.4f, 0.4f}}}, 1.6f);
        FormArt frostbun = Standard({{"board", Role::Board, kHip}}, 1.6f);
        FormArt dunebug = Standard({}, 1.6f, {"shell", Role::Fixed, kHip});
        // Small enough to pass under a log with room to spare.
        FormArt pip = Standard({{"tail", Role::Sway, {0.38f, 0.375f}}}, 0.95f);
    };
    // Lives until the program ends, so callers may keep the returned reference.
    static const Arts kArts;
    switch (type) {
        case RunnerType::Spiderman: return kArts.clingo;
        case RunnerType::Flash: return kArts.zipp;
        case RunnerType::Aquaman: return kArts.gillby;
        case RunnerType::Shazam: return kArts.whirly;
        case RunnerType::Batman: return kArts.swoop;
        case RunnerType::Thing: return kArts.bonk;
        case RunnerType::BlackPanther: return kArts.tiptail;
        case RunnerType::Snowman: return kArts.frostbun;
        case RunnerType::Thanos: return kArts.dunebug;
        case RunnerType::Antman: return kArts.pip;
        // Shares the fallback below with values outside the enumeration. Without a default label,
        // compilers can warn about a form that has no case.
        case RunnerType::_Miles: break;
    }
    return kArts.miles;
}

RunnerMotion RunnerLook::MotionFor(RunnerType type, int stateHash) {
    static const struct {
        int run = engine::Animator::StringToHash("Run");
        int climb = engine::Animator::StringToHash("Climb");
        int fly = engine::Animator::StringToHash("Fly");
        int swim = engine::Animator::StringToHash("Swim");
        int attack = engine::Animator::StringToHash("Attack");
    } kHash;
    if (stateHash == kHash.run) return RunnerMotion::Run;
    if (stateHash == kHash.climb) return RunnerMotion::Climb;
    if (stateHash == kHash.swim) return RunnerMotion::Swim;
    if (stateHash == kHash.attack) return RunnerMotion::Smash;
    if (stateHash == kHash.fly) {
        // One flag, three looks: the flyer hovers, the glider spreads its flaps, everyone else is falling.
        if (type == RunnerType::Shazam) return RunnerMotion::Fly;
        if (type == RunnerType::Batman) return RunnerMotion::Glide;
        return RunnerMotion::Fall;
    }
    // Reached by "Idle" and by any state hash not listed above.
    return RunnerMotion::Idle;
}

void RunnerLook::Setup() {
    engine::ArtRenderer* r = art.Get();
    if (!r) return;
    const FormArt& f = FormArtOf(type);
    r->art = fmt::format("Forms/{}", RunnerTypeName(type));
    r->size = {f.height * kAspect, f.height};
    r->anchor = {0.5f, kFeet};
    // Emptied first so that index i here is the same part as f.parts[i], which Pose relies on.
    r->parts.clear();
    r->parts.reserve(static_cast<std::size_t>(f.count));
    for (int i = 0; i < f.count; ++i) {
        const FormArt::Part& p = f.parts[static_cast<std::size_t>(i)];
        engine::ArtPart part;
        part.element = p.element;
        part.pivot = p.pivot;
        r->parts.push_back(std::move(part));
    }
    // A zero step moves no clock but sets the starting angles and decides whether wings and board
    // show, before the first LateUpdate.
    Pose(0);
}

void RunnerLook::LateUpdate() { Pose(engine::Time::deltaTime()); }

void RunnerLook::Pose(float dt) {
    engine::ArtRenderer* r = art.Get();
    if (!r) return;
    const engine::Animator* a = animator.Get();
    // A missing or disabled animator rests the form in Idle instead of keeping its last motion.
    const RunnerMotion next =
        a && a->isActiveAndEnabled() ? MotionFor(type, a->CurrentStateHash()) : RunnerMotion::Idle;
    // Only a change of motion restarts stateTime_, which the punch and the rotor count from.
    // phase_ runs on, so the new motion's cycle starts wherever the old one had got to.
    if (next != motion_) {
        motion_ = next;
        stateTime_ = 0;
    }
    const Runner* body = runner.Get();
    // Without a runner the pace is that of a speed of 6, which gives 14.4 radians per second in a
    // run.
    const float speed = body ? std::abs(body->velocity.z) : 6.f;

    // Cycle pace: a stride per couple of units run, a steady beat for strokes and climbing.
    float rate = 3.f;
    switch (motion_) {
        // Speed 5 gives 12 radians per second, almost two cycles. The limits keep a nearly stopped
        // runner stepping (below about 2.1 units per second) and the legs readable from speed 10
        // up.
        case RunnerMotion::Run: rate = std::clamp(speed * 2.4f, 5.f, 24.f); break;
        case RunnerMotion::Swim: rate = 7.f; break;
        case RunnerMotion::Climb: rate = 9.f; break;
        case RunnerMotion::Fall: rate = 16.f; break;
        case RunnerMotion::Fly: rate = 5.f; break;
        default: break;
    }
    // Wrapping at a full turn is seamless because the poses below use only whole multiples of the
    // phase; a half multiple would make the limbs jump at each wrap.
    phase_ = std::fmod(phase_ + dt * rate, kTwoPi);
    stateTime_ += dt;
    const float s = Wave(phase_);
    const float c = std::cos(phase_);

    // Angles are in degrees: a negative lean tips the drawing forward, a positive limb angle
    // swings the limb forward. All start at zero on each call, so a motion sets just what it moves
    // and nothing lingers from the previous one.
    float lean = 0, bob = 0;
    float reach = 0;  // forward shift of the drawing
    float armFront = 0, armBack = 0, legFront = 0, legBack = 0, head = 0, sway = 0;
    bool wings = false;
    float rotorSpin = 4.f;
    // The snow form rides its board on snow instead of running.
    const bool boarding = type == RunnerType::Snowman && motion_ == RunnerMotion::Run && body &&
                          body->currentGroundType == RunnerGroundType::Snow;
    switch (motion_) {
        case RunnerMotion::Idle:
            armFront = 4 * s;
            armBack = -4 * s;
            head = 2 * s;
            bob = 0.01f * s;
            sway = 6 * s;
            break;
        case RunnerMotion::Run:
            // Each arm swings against the leg on its own side: with the front leg at 38 the front
            // arm is at -42.
            legFront = 38 * s;
            legBack = -38 * s;
            armFront = -42 * s;
            armBack = 42 * s;
            head = 3 * std::sin(2 * phase_);
            // Rises twice per cycle: highest (0.05) as the legs pass each other, zero at their
            // widest spread.
            bob = 0.05f * std::abs(c);
            lean = -7;
            sway = -10 + 12 * s;
            break;
        case RunnerMotion::Swim:
            // Lying forward in the water, arms turning over in a crawl, feet fluttering.
            lean = -72;
            // The arms stay half a turn apart: a quarter cycle in, the front arm is at 90 and the
            // back arm at 270.
            armFront = std::fmod(phase_ * kDegrees, 360.f);
            armBack = std::fmod(phase_ * kDegrees + 180.f, 360.f);
            // Three kicks for each full turn of the arms.
            legFront = 16 * std::sin(3 * phase_);
            legBack = -16 * std::sin(3 * phase_);
            head = 18;
            sway = 14 * s;
            break;
        case RunnerMotion::Climb:
            armFront = 158 + 22 * s;
            armBack = 158 - 22 * s;
            legFront = 30 + 22 * s;
            legBack = 30 - 22 * s;
            head = 8;
            sway = -20 + 8 * s;
            // The body stops where the wall's climbing zone starts, short of the face: hands on the holds.
            reach = 0.32f;
            break;
        case RunnerMotion::Fly:
            armFront = 35 + 6 * s;
            armBack = -20 + 6 * s;
            legFront = -10 + 8 * s;
            legBack = -18 + 8 * s;
            bob = 0.04f * s;
            rotorSpin = 30.f;
            sway = 10 * s;
            break;
        case RunnerMotion::Glide:
            lean = -18;
            armFront = 95;
            armBack = 80;
            legFront = -18;
            legBack = -28;
            wings = true;
            bob = 0.03f * s;
            sway = -25 + 6 * s;
            break;
        case RunnerMotion::Fall:
            armFront = 150 + 28 * s;
            armBack = 150 - 28 * s;
            legFront = 22 * s;
            legBack = -22 * s;
            head = -6;
            sway = 30 * s;
            break;
        case RunnerMotion::Smash: {
            // Wind up behind, then a quick punch through the crate, then hold.
            const float t = stateTime_;
            // Goes from 0 to -110 over the first 0.2 s, then up to 100 within 0.12 s: -55 at 0.1
            // s, -5 at 0.26 s, 100 from 0.32 s on. The min holds the arm there for as long as the
            // motion lasts.
            armFront = t < 0.2f ? -110 * (t / 0.2f) : std::min(100.f, -110 + 210 * ((t - 0.2f) / 0.12f));
            armBack = -30;
            legFront = 25;
            legBack = -25;
            // The body tips forward at the same 0.2 s mark at which the punch starts.
            lean = t < 0.2f ? 4 : -14;
            head = -4;
            break;
        }
    }

    // Has to follow the switch, since boarding is a kind of Run and replaces the running angles
    // set there.
    if (boarding) {
        legFront = 8;
        legBack = -8;
        armFront = 70 + 5 * s;
        armBack = -50 + 5 * s;
        lean = -4 + 2 * s;
        bob = 0;
        head = 0;
    }

    r->rotation = lean;
    // Forward is z, the same axis the runner's speed is read from.
    r->center = {0, bob, reach};
    const FormArt& f = FormArtOf(type);
    // Before Setup the renderer may hold fewer parts than the form lists; the smaller count keeps
    // both lookups in range.
    const int n = std::min(f.count, static_cast<int>(r->parts.size()));
    for (int i = 0; i < n; ++i) {
        engine::ArtPart& p = r->parts[static_cast<std::size_t>(i)];
        switch (f.parts[static_cast<std::size_t>(i)].role) {
            case Role::ArmBack: p.rotation = armBack; break;
            case Role::ArmFront: p.rotation = armFront; break;
            case Role::LegBack: p.rotation = legBack; break;
            case Role::LegFront: p.rotation = legFront; break;
            case Role::Head: p.rotation = head; break;
            case Role::Sway: p.rotation = sway; break;
            case Role::Wings:
                // Written on every pose, so the wings also vanish again once the glide ends.
                p.visible = wings;
                break;
            case Role::Rotor:
                // Fakes the spin by squeezing the width: full at the start of a motion, then
                // narrowing and widening. At 30 radians per second that repeats about every 0.1 s.
                // The floor of 0.08 keeps the rotor from disappearing edge-on.
                p.scale = {std::max(0.08f, std::abs(std::cos(stateTime_ * rotorSpin))), 1};
                break;
            case Role::Board: p.visible = boarding; break;
            // These keep their own angle and move only with the whole drawing's lean and shift.
            case Role::Body:
            case Role::Fixed: break;
        }
    }
}

}  // namespace shiftrace
