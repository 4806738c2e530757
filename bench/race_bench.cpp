// A race frame against its floor: a bare Box2D world holding the same bodies and shapes as a level's race,
// stepped at the same rate, with the bodies given the velocities the race gave them. The report divides
// BM_RaceFrame by BM_BareBox2DFrame of the same level; BM_WholeRace reports how many times faster than real
// time a whole headless race runs.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/physics_internal.h"
#include "engine/runtime.h"
#include "game/race/race_session.h"
#include "platform/automation.h"

using namespace shiftrace;

namespace {

constexpr double kFrame = 1.0 / 60;

// Opens a level's race and runs it until the player may move, the best form taken on every terrain.
void StartRace(engine::Runtime& rt, RaceSession& session, int level) {
    session.Open(level);
    platform::Automation().autopilot = true;
    session.Play();
    for (int i = 0; i < 300 && !session.controller()->runner->canMove; ++i) rt.Frame(kFrame);
}

// One frame of a running race (level template in the argument), the best form taken on every terrain.
void BM_RaceFrame(benchmark::State& state) {
    engine::Runtime rt;
    RaceSession session(rt);
    const int level = static_cast<int>(state.range(0));
    StartRace(rt, session, level);
    for (auto _ : state) {
        rt.Frame(kFrame);
        if (session.controller()->isRaceOver) {
            state.PauseTiming();
            StartRace(rt, session, level);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RaceFrame)->Arg(10)->Arg(23);

// ---- the floor ----

// What a body and its shapes were when the race started, enough to build them again in another world.
struct ShapeCopy {
    std::optional<b2CircleShape> circle;
    std::optional<b2PolygonShape> polygon;
    float density = 0, friction = 0, restitution = 0;
    bool sensor = false;
    int layer = 0;
    float offLo = 0, offHi = 0;  // the collider's interval off the plane
};
struct BodyCopy {
    b2BodyDef def;
    std::optional<b2MassData> mass;
    std::vector<ShapeCopy> shapes;
};
// One body's state as the race left it for the next step: after the game's FixedUpdate set its velocity.
struct BodyInput {
    std::size_t body;
    b2Vec2 position;
    b2Vec2 velocity;
    float angularVelocity;
};
// A static shape of the start that left the world (a smashed block, a taken key) or came back before a step.
struct ShapeChange {
    std::size_t body, shape;
    bool present;
};
// A moving body that is new, or changed its type or shapes (a block's pieces let go), before a step.
struct BodyChange {
    std::size_t body;
    std::unique_ptr<BodyCopy> copy;
};
struct StepInput {
    std::vector<BodyChange> changed;
    std::vector<BodyInput> bodies;
    std::vector<ShapeChange> shapes;
};

// A body as it is now, with the filter data of its colliders.
std::unique_ptr<BodyCopy> CopyBody(b2Body* b, const engine::physics_detail::World& world) {
    auto copy = std::make_unique<BodyCopy>();
    copy->def.type = b->GetType();
    copy->def.position = b->GetPosition();
    copy->def.angle = b->GetAngle();
    copy->def.linearVelocity = b->GetLinearVelocity();
    copy->def.angularVelocity = b->GetAngularVelocity();
    copy->def.linearDamping = b->GetLinearDamping();
    copy->def.angularDamping = b->GetAngularDamping();
    copy->def.gravityScale = b->GetGravityScale();
    copy->def.fixedRotation = b->IsFixedRotation();
    copy->def.bullet = b->IsBullet();
    copy->def.awake = b->IsAwake();
    copy->def.allowSleep = b->IsSleepingAllowed();
    if (b->GetType() == b2_dynamicBody) {
        b2MassData md;
        b->GetMassData(&md);
        copy->mass = md;
    }
    for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
        ShapeCopy s;
        if (f->GetType() == b2Shape::e_circle) s.circle = *static_cast<b2CircleShape*>(f->GetShape());
        if (f->GetType() == b2Shape::e_polygon) s.polygon = *static_cast<b2PolygonShape*>(f->GetShape());
        if (!s.circle && !s.polygon) continue;
        s.density = f->GetDensity();
        s.friction = f->GetFriction();
        s.restitution = f->GetRestitution();
        s.sensor = f->IsSensor();
        if (const engine::Collider* c = engine::physics_detail::ColliderOf(f)) {
            s.layer = c->gameObject().layer;
            s.offLo = world.OffLo(*c);
            s.offHi = world.OffHi(*c);
        }
        copy->shapes.push_back(s);
    }
    return copy;
}

// What a moving body's copy must follow: its type and its fixtures.
std::vector<const void*> Signature(b2Body* b) {
    std::vector<const void*> sig{reinterpret_cast<const void*>(static_cast<std::uintptr_t>(b->GetType()))};
    for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) sig.push_back(f);
    return sig;
}

// The contact rule the engine gives Box2D: layers that touch and overlapping intervals off the plane, never
// triggers (the engine tracks those itself).
class LayerFilter final : public b2ContactFilter {
public:
    static std::size_t Layer(int l) {
        return l >= 0 && l < engine::physics_detail::kLayerCount ? static_cast<std::size_t>(l) : 0;
    }
    std::array<std::uint32_t, engine::physics_detail::kLayerCount> collides{};
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override {
        if (a->IsSensor() || b->IsSensor()) return false;
        const auto* x = reinterpret_cast<const ShapeCopy*>(a->GetUserData().pointer);
        const auto* y = reinterpret_cast<const ShapeCopy*>(b->GetUserData().pointer);
        if (!((collides[Layer(x->layer)] >> Layer(y->layer)) & 1u)) return false;
        return x->offLo <= y->offHi && y->offLo <= x->offHi;
    }
};

// The colliders behind the shapes of the start, to see them leave and come back.
struct ShapeSource {
    std::size_t body, shape;
    engine::Ref<engine::Collider> collider;
    bool present = true;
};

// Records, after every component's FixedUpdate (it is created last), what the race asks of each body and
// which shapes of the start it took out or put back.
class InputRecorder final : public engine::Component {
public:
    const engine::physics_detail::World* world = nullptr;
    std::size_t bodies = 0;  // copies so far
    std::unordered_map<b2Body*, std::pair<std::size_t, std::vector<const void*>>> moving;
    std::vector<ShapeSource>* sources = nullptr;
    std::vector<StepInput>* steps = nullptr;
    void FixedUpdate() override {
        StepInput& step = steps->emplace_back();
        std::unordered_map<b2Body*, bool> seen;
        for (b2Body* b = world->b2->GetBodyList(); b; b = b->GetNext()) {
            if (b->GetType() == b2_staticBody) continue;
            seen[b] = true;
            auto [it, added] = moving.try_emplace(b, bodies, std::vector<const void*>{});
            if (added) ++bodies;
            std::vector<const void*> sig = Signature(b);
            if (added || sig != it->second.second) {
                step.changed.push_back({it->second.first, CopyBody(b, *world)});
                it->second.second = std::move(sig);
            }
            step.bodies.push_back(
                {it->second.first, b->GetPosition(), b->GetLinearVelocity(), b->GetAngularVelocity()});
        }
        for (auto it = moving.begin(); it != moving.end();) {
            if (seen.count(it->first)) {
                ++it;
                continue;
            }
            step.changed.push_back({it->second.first, nullptr});  // gone
            it = moving.erase(it);
        }
        for (ShapeSource& src : *sources) {
            engine::Collider* c = src.collider.Get();
            const bool present = c && c->registered();
            if (present == src.present) continue;
            src.present = present;
            step.shapes.push_back({src.body, src.shape, present});
        }
    }
};

// A level's race world at the start and the race's inputs to it step by step, from a real race.
struct RaceRecording {
    std::vector<BodyCopy> bodies;
    std::array<std::uint32_t, engine::physics_detail::kLayerCount> collides{};
    b2Vec2 gravity{0, 0};
    std::vector<StepInput> steps;
    std::uint64_t frames = 0;
};

RaceRecording Record(int level) {
    RaceRecording rec;
    engine::Runtime rt;
    RaceSession session(rt);
    StartRace(rt, session, level);
    auto& sys = engine::physics_detail::Sys();
    engine::physics_detail::World* world = sys.FindWorld(rt.ActiveScene());
    if (!world) return rec;
    rec.collides = sys.collides;
    rec.gravity = world->b2->GetGravity();
    std::vector<ShapeSource> sources;
    auto* recorder = rt.CreateObject("InputRecorder")->AddComponent<InputRecorder>();
    // The static shapes now; moving bodies come in as changes before the first step.
    for (b2Body* b = world->b2->GetBodyList(); b; b = b->GetNext()) {
        if (b->GetType() != b2_staticBody) continue;
        std::size_t shape = 0;
        for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
            if (f->GetType() != b2Shape::e_circle && f->GetType() != b2Shape::e_polygon) continue;
            if (engine::Collider* c = engine::physics_detail::ColliderOf(f))
                sources.push_back({rec.bodies.size(), shape, engine::Ref<engine::Collider>(c)});
            ++shape;
        }
        rec.bodies.push_back(std::move(*CopyBody(b, *world)));
    }
    recorder->world = world;
    recorder->bodies = rec.bodies.size();
    recorder->sources = &sources;
    recorder->steps = &rec.steps;
    for (int i = 0; i < 240 * 60 && !session.controller()->isRaceOver; ++i) {
        rt.Frame(kFrame);
        ++rec.frames;
    }
    engine::Destroy(&recorder->gameObject());
    rt.Frame(kFrame);  // the recorder leaves before the maps it points at
    platform::Automation().autopilot = false;
    return rec;
}

// The recorded world built again in a world of its own.
class BareWorld {
public:
    explicit BareWorld(const RaceRecording& rec) : rec_(rec), world_(rec.gravity) {
        filter_.collides = rec.collides;
        world_.SetContactFilter(&filter_);
        for (const BodyCopy& copy : rec.bodies) {
            bodies_.push_back(world_.CreateBody(&copy.def));
            fixtures_.emplace_back();
            Shape(bodies_.size() - 1, copy);
        }
    }
    // One physics step with the race's inputs of that step; false once the race is over.
    bool Step() {
        if (next_ >= rec_.steps.size()) return false;
        const StepInput& input = rec_.steps[next_];
        for (const BodyChange& ch : input.changed) {
            if (ch.body >= bodies_.size()) {
                bodies_.push_back(world_.CreateBody(&ch.copy->def));
                fixtures_.emplace_back();
            }
            b2Body*& b = bodies_[ch.body];
            if (!ch.copy) {
                if (b) world_.DestroyBody(b);
                b = nullptr;
                continue;
            }
            if (!b) continue;
            b->SetType(ch.copy->def.type);
            Shape(ch.body, *ch.copy);
        }
        for (const ShapeChange& ch : input.shapes) {
            b2Fixture*& f = fixtures_[ch.body][ch.shape];
            b2Body* b = bodies_[ch.body];
            if (!ch.present && f) {
                b->DestroyFixture(f);
                f = nullptr;
            } else if (ch.present && !f) {
                f = AddShape(b, rec_.bodies[ch.body].shapes[ch.shape]);
            }
        }
        for (const BodyInput& in : input.bodies) {
            b2Body* b = bodies_[in.body];
            if (!b) continue;
            // The bare world drifts from the race over time; a body more than a centimetre off is put back.
            if (b2DistanceSquared(b->GetPosition(), in.position) > 1e-4f) {
                b->SetTransform(in.position, b->GetAngle());
                ++putBack_;
            }
            b->SetLinearVelocity(in.velocity);
            b->SetAngularVelocity(in.angularVelocity);
        }
        world_.Step(0.02f, 8, 3);
        ++next_;
        return true;
    }
    std::size_t putBack() const { return putBack_; }
    std::size_t steps() const { return next_; }

private:
    // Gives a body the shapes (and the mass) of a copy in place of the ones it has.
    void Shape(std::size_t i, const BodyCopy& copy) {
        b2Body* b = bodies_[i];
        for (b2Fixture* f : fixtures_[i])
            if (f) b->DestroyFixture(f);
        fixtures_[i].clear();
        for (const ShapeCopy& s : copy.shapes) fixtures_[i].push_back(AddShape(b, s));
        if (copy.mass) b->SetMassData(&*copy.mass);
    }
    static b2Fixture* AddShape(b2Body* b, const ShapeCopy& s) {
        b2FixtureDef fd;
        fd.shape = s.circle ? static_cast<const b2Shape*>(&*s.circle) : &*s.polygon;
        fd.density = s.density;
        fd.friction = s.friction;
        fd.restitution = s.restitution;
        fd.isSensor = s.sensor;
        fd.userData.pointer = reinterpret_cast<uintptr_t>(&s);
        return b->CreateFixture(&fd);
    }

    const RaceRecording& rec_;
    b2World world_;
    LayerFilter filter_;
    std::vector<b2Body*> bodies_;
    std::vector<std::vector<b2Fixture*>> fixtures_;
    std::size_t next_ = 0;
    std::size_t putBack_ = 0;
};

// The floor of BM_RaceFrame: the same level's bodies and shapes in a bare Box2D world, stepped at the
// runtime's rate (0.02 s steps inside 1/60 s frames) with the race's velocities, one frame per iteration.
void BM_BareBox2DFrame(benchmark::State& state) {
    static std::unordered_map<int, RaceRecording> recordings;  // one real race per level, not one per run
    const int level = static_cast<int>(state.range(0));
    if (!recordings.count(level)) recordings.emplace(level, Record(level));
    const RaceRecording& rec = recordings.at(level);
    if (rec.steps.empty()) {
        state.SkipWithError("the race recorded no steps");
        return;
    }
    auto world = std::make_unique<BareWorld>(rec);
    double time = 0, fixedTime = 0;
    std::size_t steps = 0, putBack = 0;
    for (auto _ : state) {
        time += kFrame;
        bool running = true;
        while (running && fixedTime + 0.02 <= time + 1e-9) {
            fixedTime += 0.02;
            running = world->Step();
        }
        if (!running) {
            state.PauseTiming();
            steps += world->steps();
            putBack += world->putBack();
            world = std::make_unique<BareWorld>(rec);
            time = fixedTime = 0;
            state.ResumeTiming();
        }
    }
    steps += world->steps();
    putBack += world->putBack();
    state.SetItemsProcessed(state.iterations());
    state.counters["steps/frame"] = static_cast<double>(rec.steps.size()) / static_cast<double>(rec.frames);
    // How closely the bare world follows the race: bodies put back on the race's path, per step.
    state.counters["put_back/step"] = steps ? static_cast<double>(putBack) / static_cast<double>(steps) : 0;
}
BENCHMARK(BM_BareBox2DFrame)->Arg(10)->Arg(23);

// ---- whole races ----

// A whole headless race from scene load to result, at 60 fps on the virtual clock; x_real_time is the virtual
// time it covers over the time it took.
void BM_WholeRace(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    double covered = 0;
    for (auto _ : state) {
        engine::Runtime rt;
        RaceSession session(rt);
        session.Open(level);
        platform::Automation().autopilot = true;
        session.Play();
        const RaceSession::Outcome out = session.Run(240);
        if (!out.finished) state.SkipWithError("the race did not finish");
        covered += rt.time().unscaledTime;
        benchmark::DoNotOptimize(out.seconds);
    }
    state.counters["x_real_time"] = benchmark::Counter(covered, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholeRace)->Arg(1)->Arg(23)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
