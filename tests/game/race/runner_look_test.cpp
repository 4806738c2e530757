/*
 * Checks that what the race draws matches its content: the runner forms, the race effects, the
 * form captions and the level terrain. The art checks for effects and terrain work in two
 * directions: they collect the art names carried by built objects and look each one up as an SVG
 * under the content root, then require a fixed list of names to be among those collected. The
 * posing tests build a rig, change its state through the model and the runner, step frames, and
 * read the pose back from the look's art parts. Poses follow the state as frames run, so they are
 * read after stepping.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/animation.h"
#include "engine/render.h"
#include "engine/resources.h"
#include "engine/runtime.h"
#include "engine/ui.h"
#include "game/flow/level_data.h"
#include "game/race/level_builder.h"
#include "game/race/race_content.h"
#include "game/race/race_effects.h"
#include "game/race/runner.h"
#include "game/race/runner_look.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/race_fixture.h"

using namespace shiftrace;
using shiftrace::testing::AllocationCounter;
using shiftrace::testing::EngineTest;

namespace {

using R = RunnerType;
using M = RunnerMotion;

// A file that can't be opened gives an empty string rather than an error, so callers take an empty
// result to mean a missing drawing. The name may hold a folder: "Effects/Puff" reads
// Art/Effects/Puff.svg.
std::string ReadArt(const std::string& name) {
    const std::filesystem::path file = engine::Resources::DefaultContentRoot() / "Art" / (name + ".svg");
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The closing quote is part of the search, so "arm" doesn't match id="arm_front". This is a plain
// text search: the drawing must write its ids in double quotes with no space around the equals
// sign.
bool HasElement(const std::string& svg, const std::string& id) {
    return svg.find(fmt::format("id=\"{}\"", id)) != std::string::npos;
}

class RunnerLookTest : public EngineTest {
protected:
    RunnerRig Rig() { return BuildRunnerRig(*rt, "Runner", {0, 0, 0}); }
    static RunnerLook* LookOf(RunnerData* model) { return model->gameObject().GetComponent<RunnerLook>(); }
    // Gives null when the rig has no model of that form. The tests use the result unchecked, so
    // ask only for forms the rig builds.
    static RunnerData* ModelOf(const RunnerRig& rig, R type) {
        for (RunnerData* m : rig.models)
            if (m->TypeIs() == type) return m;
        return nullptr;
    }
    // Points into the look's live parts rather than at a copy, so a test can step frames and see
    // the new pose. Null means the form has no part of that name.
    static const engine::ArtPart* Part(const RunnerLook& look, std::string_view element) {
        for (const engine::ArtPart& p : look.art->parts)
            if (p.element == element) return &p;
        return nullptr;
    }
};

TEST_F(RunnerLookTest, EveryFormIsDrawnFromItsOwnArtWithEveryPartItPoses) {
    RunnerRig rig = Rig();
    std::set<std::string> drawings;
    for (RunnerData* model : rig.models) {
        SCOPED_TRACE(std::string(RunnerTypeName(model->TypeIs())));
        RunnerLook* look = LookOf(model);
        ASSERT_NE(look, nullptr);
        ASSERT_NE(look->art.Get(), nullptr);
        EXPECT_FALSE(model->skin->visible) << "the capsule no longer shows";
        const std::string svg = ReadArt(look->art->art);
        ASSERT_FALSE(svg.empty()) << look->art->art << " is missing";
        // insert reports false for a name already in the set, so this fails as soon as two forms
        // share one drawing.
        EXPECT_TRUE(drawings.insert(look->art->art).second);
        for (const char* limb : {"body", "head", "arm_front", "arm_back", "leg_front", "leg_back"})
            EXPECT_NE(Part(*look, limb), nullptr) << limb;
        // The six limbs above are the minimum for every form; this loop also covers extra parts,
        // such as the wings used further down.
        for (const engine::ArtPart& p : look->art->parts) EXPECT_TRUE(HasElement(svg, p.element)) << p.element;
        // Stands on the runner's feet, under the log a runner ducks beneath.
        EXPECT_GT(look->art->size.y, 0.5f);
        EXPECT_LT(look->art->size.y, 2.f);
    }
    EXPECT_LT(LookOf(ModelOf(rig, R::Antman))->art->size.y, LevelLayout::LogClearance * 0.5f) << "the small one";
}

TEST_F(RunnerLookTest, TheAnimatorStateAndTheFormChooseTheMotion) {
    const int run = engine::Animator::StringToHash("Run"), fly = engine::Animator::StringToHash("Fly");
    struct Case {
        R form;
        int state;
        M motion;
    };
    // Three rows share the Fly state and differ only in form, giving Fly, Glide and Fall, so a
    // choice made from the state alone would fail. The two Thing rows show the reverse: one form,
    // two states, two motions.
    const Case cases[] = {
        {R::Flash, run, M::Run},
        {R::Aquaman, engine::Animator::StringToHash("Swim"), M::Swim},
        {R::Spiderman, engine::Animator::StringToHash("Climb"), M::Climb},
        {R::Shazam, fly, M::Fly},
        {R::Batman, fly, M::Glide},
        {R::Thing, fly, M::Fall},
        {R::Thing, engine::Animator::StringToHash("Attack"), M::Smash},
        {R::_Miles, engine::Animator::StringToHash("Idle"), M::Idle},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunnerLook::MotionFor(c.form, c.state), c.motion) << RunnerTypeName(c.form);
}

TEST_F(RunnerLookTest, PartsArePosedFromTheMotionEveryFrame) {
    RunnerRig rig = Rig();
    RunnerData* swoop = ModelOf(rig, R::Batman);
    swoop->gameObject().SetActive(true);
    RunnerLook* look = LookOf(swoop);
    Frames(2);
    EXPECT_EQ(look->motion(), M::Idle);
    EXPECT_FALSE(Part(*look, "wings")->visible) << "the glide flaps stay folded on foot";

    swoop->Running(true);
    // The model's flag picks the motion, but the stride is paced by the speed of the rig's runner,
    // so the test sets both.
    rig.runner->velocity = {0, 0, 4};
    Frames(2);
    ASSERT_EQ(look->motion(), M::Run);
    // Legs swing opposite each other through the cycle, and a faster runner strides faster.
    float widest = 0;
    // The legs pass through upright as they swing, so a single frame could show a small angle. The
    // widest of 30 frames shows the real reach of the stride.
    for (int i = 0; i < 30; ++i) {
        Frames(1);
        const float front = Part(*look, "leg_front")->rotation, back = Part(*look, "leg_back")->rotation;
        EXPECT_NEAR(front, -back, 1e-3f);
        widest = std::max(widest, std::abs(front));
    }
    EXPECT_GT(widest, 20.f);
    // The phase wraps at a full turn, so a negative difference gets 2π added: from 6.0 to 0.3 is
    // -5.7, which becomes about 0.58. This undoes one wrap at most, so three frames must advance
    // less than a whole cycle.
    auto phaseAfter = [&](float speed) {
        rig.runner->velocity = {0, 0, speed};
        const float before = look->cyclePhase();
        Frames(3);
        float d = look->cyclePhase() - before;
        return d < 0 ? d + 6.2831853f : d;
    };
    // Each call sets its own speed and reads its own starting phase, so the order in which the two
    // arguments are evaluated doesn't matter. Three times the speed has to give only more than 1.5
    // times the advance.
    EXPECT_GT(phaseAfter(9), phaseAfter(3) * 1.5f);

    // The test doesn't switch running off first, so the later call has to win over it. The same
    // goes for swimming after the glide.
    swoop->FlyOrFall(true);
    Frames(2);
    ASSERT_EQ(look->motion(), M::Glide);
    EXPECT_TRUE(Part(*look, "wings")->visible);
    EXPECT_LT(look->art->rotation, 0.f) << "leans forward into the glide";

    swoop->Swimming(true);
    Frames(2);
    ASSERT_EQ(look->motion(), M::Swim);
    EXPECT_LT(look->art->rotation, -45.f) << "lies in the water";
    const float stroke = Part(*look, "arm_front")->rotation;
    Frames(10);
    EXPECT_NE(Part(*look, "arm_front")->rotation, stroke) << "the arms turn over";
}

TEST_F(RunnerLookTest, PosingRunnersAllocatesNothingPerFrame) {
    RunnerRig a = Rig(), b = Rig();
    ModelOf(a, R::Flash)->gameObject().SetActive(true);
    ModelOf(b, R::Shazam)->gameObject().SetActive(true);
    ModelOf(a, R::Flash)->Running(true);
    ModelOf(b, R::Shazam)->FlyOrFall(true);
    // These frames let any first-use allocations happen before counting starts. The counter is
    // created after them so that setup stays out of the total.
    Frames(5);
    AllocationCounter counter;
    Frames(60);
    EXPECT_EQ(counter.Count(), 0u);
}

// ---- the race's effects ----

class RaceEffectsTest : public shiftrace::testing::RaceSessionTest {};

TEST_F(RaceEffectsTest, EffectsAreRealParticlesDrawnFromArtThatExists) {
    ASSERT_TRUE(session->Open(1));
    std::vector<engine::ParticleSystem*> systems;
    rt->FindObjectsOfType(systems, true);
    std::set<std::string> arts;
    for (engine::ParticleSystem* p : systems) {
        if (p->art.empty()) continue;
        arts.insert(p->art);
        EXPECT_FALSE(ReadArt(p->art).empty()) << p->art;
        // A system may emit at a steady rate or only in bursts; one with neither would never show
        // its drawing.
        EXPECT_TRUE(p->emissionRate > 0 || !p->bursts.empty()) << p->gameObject().name << " emits nothing";
    }
    for (const char* art : {"Effects/Puff", "Effects/Streak", "Effects/Trail", "Effects/Confetti", "Effects/CoinSpin"})
        EXPECT_TRUE(arts.count(art)) << art;

    // The booster shows a trail of sparks left behind the moving runner.
    engine::GameObject* boost = c()->speedBoostPfx.Get();
    auto* trail = boost->GetComponent<engine::ParticleSystem>();
    session->Play();
    // Boosting waits until the runner may move, because the trail is judged against a moving
    // runner. The limit of 400 frames keeps a race that never starts from hanging the test.
    for (int i = 0; i < 400 && !c()->runner->canMove; ++i) Frames(1);
    c()->AddSpeedBoost();
    RunFor(0.5);
    ASSERT_TRUE(trail->isPlaying());
    ASSERT_GT(trail->particleCount(), 5);
    const float runnerZ = c()->runner->transform().position().z;
    // The average position is compared, so single sparks may be ahead of the runner. The particle
    // count was asserted above five, so the division has a nonzero divisor.
    float sum = 0;
    for (const engine::Particle& p : trail->particles()) sum += p.position.z;
    EXPECT_LT(sum / static_cast<float>(trail->particleCount()), runnerZ) << "left behind";
}

// ---- form names ----

TEST_F(RaceEffectsTest, FormButtonsNameEachFormByItsDisplayName) {
    ASSERT_TRUE(session->Open(1));
    std::set<std::string> names;
    for (RunnerType type : kAllRunnerTypes) {
        const RunnerDataScriptable* data = RunnerDataLibrary::Current().Get(type);
        ASSERT_NE(data, nullptr);
        EXPECT_FALSE(data->displayName.empty()) << RunnerTypeName(type);
        // A display name equal to the type's name would mean the internal name reaches the player.
        EXPECT_NE(data->displayName, RunnerTypeName(type));
        EXPECT_TRUE(names.insert(data->displayName).second) << data->displayName << " used twice";
    }
    // Counts the captions checked, so that empty button or icon lists can't let the test pass
    // without looking at anything.
    int shown = 0;
    for (auto& button : c()->selectionBtns) {
        for (auto& icon : button->runnerIcons) {
            engine::GameObject* go = icon.Get();
            engine::Transform* caption = go->transform().Find("Name");
            ASSERT_NE(caption, nullptr);
            const std::string text(caption->gameObject().GetComponent<engine::Text>()->text());
            EXPECT_TRUE(names.count(text)) << text;
            ++shown;
        }
    }
    EXPECT_GT(shown, 0);
}

// ---- the track ----

class TrackArtTest : public EngineTest {
protected:
    void SetUp() override {
        // The base set-up comes first because it creates the runtime that the templates are
        // registered with.
        EngineTest::SetUp();
        RegisterLevelTemplates(*rt);
    }
};

TEST_F(TrackArtTest, EveryTerrainOfEveryLevelIsDrawnFromArtThatExists) {
    std::map<std::string, std::set<std::string>> artByTag;  // terrain tag -> surface drawings near it
    std::set<std::string> all;
    for (int n = 1; n <= kTotalLevelTemplates; ++n) {
        engine::GameObject* level = rt->resources().Instantiate(LevelTemplatePath(n));
        ASSERT_NE(level, nullptr) << n;
        std::vector<engine::ShapeRenderer*> shapes;
        level->GetComponentsInChildren(shapes, true);
        // Shapes that are hidden or have no art are left out, as they draw nothing from a file.
        // Art renderers below are added without such a test, so an empty name there fails the file
        // check.
        for (engine::ShapeRenderer* s : shapes)
            if (s->visible && !s->art.empty()) all.insert(s->art);
        std::vector<engine::ArtRenderer*> drawings;
        level->GetComponentsInChildren(drawings, true);
        for (engine::ArtRenderer* a : drawings) all.insert(a->art);
        // Levels are built one at a time, with a frame run after each is destroyed before the next
        // is made.
        rt->Destroy(level);
        Frames(1);
    }
    for (const std::string& art : all) EXPECT_FALSE(ReadArt(art).empty()) << art;
    // The loop above proves that used art exists; this one proves that these drawings are used, so
    // a terrain that drops out of every level is noticed.
    for (const char* art : {"Terrain/Road", "Terrain/Earth", "Terrain/Water", "Terrain/RockClimbWall", "Terrain/Sand",
                            "Terrain/Slope", "Terrain/SlopeDown", "Terrain/BridgeTree", "Terrain/WoodBlock",
                            "Terrain/HeliBridge", "Terrain/Snow", "Terrain/Log", "Terrain/Finish",
                            "Terrain/FinishLine", "Terrain/Pit"})
        EXPECT_TRUE(all.count(art)) << art << " is not used by any level";
}

}  // namespace
