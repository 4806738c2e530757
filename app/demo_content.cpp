// A small engine scene set that stands in for the game's scenes: a start screen with a Play button, a
// track with a runner that races to a finish volume, and a HUD on top. It exercises taps, waits, scene
// loads, physics and the trace end to end.
#include <fmt/format.h>

#include "app/driver.h"
#include "engine/physics.h"
#include "engine/render.h"
#include "engine/player_prefs.h"
#include "engine/ui.h"

namespace shiftrace::app {

namespace {

using namespace engine;

// RegisterContent binds these ids to their builders, and the Play and Menu buttons load scenes by
// them, so a scene is renumbered here alone.
constexpr int kSplash = 0, kUI = 1, kGameplay = 2;

// A button is two objects: the outer one carries the image and the click, a child carries the
// caption. `label` is both the caption and the object's name. `handler` is registered beside the
// callback, since a script's tap step picks its button by handler name, not by caption.
Button* MakeButton(Transform& parent, const std::string& label, const std::string& handler, Vec2 at,
                   std::function<void()> onClick) {
    GameObject* go = UI::CreateObject(label, &parent);
    auto* rect = RectTransform::Of(*go);
    rect->SetSizeDelta({420, 140});
    rect->SetAnchoredPosition(at);
    auto* image = go->AddComponent<Image>();
    image->color = {0.95f, 0.55f, 0.1f, 1};
    auto* button = go->AddComponent<Button>();
    button->onClick.AddListener(std::move(onClick), handler);
    GameObject* textGo = UI::CreateObject("Label", &go->transform());
    // The caption takes its extent from the button, so resizing the button needs no second change
    // here.
    RectTransform::Of(*textGo)->Stretch();
    auto* text = textGo->AddComponent<Text>();
    text->SetText(label);
    text->color = {1, 1, 1, 1};
    return button;
}

Text* MakeText(Transform& parent, const std::string& value, Vec2 at, int size) {
    GameObject* go = UI::CreateObject("Text", &parent);
    auto* rect = RectTransform::Of(*go);
    rect->SetSizeDelta({1000, 160});
    rect->SetAnchoredPosition(at);
    auto* text = go->AddComponent<Text>();
    text->fontSize = size;
    text->SetText(value);
    return text;
}

// Moves its body forward at a fixed speed every physics step, as the race's runners do.
class DemoRunner : public Component {
public:
    // Read afresh on each physics step; DemoFinish sets it to 0 to stop the runner from the next
    // step on.
    float speed = 8;
    void FixedUpdate() override {
        if (auto* body = gameObject().GetComponent<Rigidbody>()) {
            Vec3 v = body->velocity();
            // Height velocity is passed through so that falling still works, while the sideways
            // part is forced to 0 to hold the runner on its line.
            body->SetVelocity({0, v.y, speed});
        }
    }
};

// Keeps the camera beside the runner.
class FollowCamera : public Component {
public:
    Ref<GameObject> target;
    void LateUpdate() override {
        if (GameObject* t = target.Get()) {
            Vec3 p = transform().position();
            // Only z follows: with the runner at z = 10 the camera sits at 11.5. Its x and y stay
            // as BuildGameplay placed them, and without a target it stays where it is.
            transform().SetPosition({p.x, p.y, t->transform().position().z + 1.5f});
        }
    }
};

// Makes only the visible shape. Callers add the collider themselves, and its size may differ: the
// finish is drawn 0.3 deep but its trigger is 1 deep.
GameObject* Block(Runtime& rt, const char* name, Vec3 at, Vec3 size, Color color) {
    GameObject* go = rt.CreateObject(name);
    go->transform().localPosition = at;
    auto* shape = go->AddComponent<ShapeRenderer>();
    shape->size = size;
    shape->color = color;
    return go;
}

class DemoFinish : public Component {
public:
    void OnTriggerEnter(Collider& other) override {
        // Must match the object name given in BuildGameplay, or the race never ends.
        if (other.gameObject().name != "Runner") return;
        Debug::Log(fmt::format("Runner finished at {:.2f} s", Time::time()));
        if (auto* r = other.gameObject().GetComponent<DemoRunner>()) r->speed = 0;
        if (GameObject* menu = runtime().Find("FinishPanel")) menu->SetActive(true);
        // The panel is built inactive, so this second lookup reaches it through its parent canvas.
        // The null checks let the runner finish even when the HUD scene is not loaded.
        if (GameObject* hud = runtime().Find("Hud"))
            if (auto* panel = hud->transform().Find("FinishPanel")) panel->gameObject().SetActive(true);
    }
};

void BuildSplash(Runtime& rt, Scene&) {
    Canvas* canvas = UI::CreateCanvas("SplashCanvas");
    MakeText(canvas->transform(), "<color=#FFB000>shift</color>race", {0, 400}, 96);
    // Gameplay goes first, in the default mode, and the HUD is then added to it; DemoFinish needs
    // both scenes present to show its panel.
    MakeButton(canvas->transform(), "Play", "OnPlayBtnClick", {0, -200}, [&rt] {
        Debug::Log("Play pressed");
        rt.LoadScene(kGameplay);
        rt.LoadScene(kUI, LoadSceneMode::Additive);
    });
    // A stored counter and a seeded draw, so runs show what carries over and what the seed changes.
    const int launches = PlayerPrefs::GetInt("DemoLaunches", 0) + 1;
    // A missing counter reads as 0, so a new store gets 1 and the next launch on the same data
    // directory gets 2.
    PlayerPrefs::SetInt("DemoLaunches", launches);
    Debug::Log(fmt::format("Launch {}", launches));
    // Comes from the runtime's seeded generator, so another draw placed before it would change the
    // number logged for a given seed.
    Debug::Log(fmt::format("Lucky number {}", rt.random().Range(0, 1000000)));
    Debug::Log("Splash ready");
}

void BuildGameplay(Runtime& rt, Scene&) {
    // Centred at y = -0.5 with height 1, the ground has its top at y = 0, where a runner of radius
    // 0.5 starting at y = 0.5 just rests. In z it spans -10 to 110, well past the finish.
    GameObject* ground = Block(rt, "Ground", {0, -0.5f, 50}, {4, 1, 120}, {0.35f, 0.3f, 0.25f, 1});
    ground->AddComponent<BoxCollider>()->SetSize({4, 1, 120});

    GameObject* runner = rt.CreateObject("Runner");
    runner->transform().localPosition = {0, 0.5f, 0};
    runner->AddComponent<SphereCollider>()->SetRadius(0.5f);
    auto* look = runner->AddComponent<ShapeRenderer>();
    look->shape = Shape::Sphere;
    look->color = {0.95f, 0.3f, 0.2f, 1};
    auto* body = runner->AddComponent<Rigidbody>();
    // Keeps the sphere from rolling as it is pushed along.
    body->SetFreezeRotation(true);
    runner->AddComponent<DemoRunner>();

    GameObject* finish = Block(rt, "Finish", {0, 1, 40}, {4, 4, 0.3f}, {1, 1, 1, 0.5f});
    auto* volume = finish->AddComponent<BoxCollider>();
    volume->SetSize({4, 4, 1});
    // As a trigger it reports the runner without blocking it. The volume covers z 39.5 to 40.5, so
    // the runner touches it with its centre at 39, about 4.9 s in at speed 8.
    volume->SetIsTrigger(true);
    finish->AddComponent<DemoFinish>();

    GameObject* cam = rt.CreateObject("Camera");
    cam->transform().localPosition = {-10, 3, 4};
    cam->AddComponent<Camera>()->orthographicSize = 6;
    cam->AddComponent<FollowCamera>()->target = runner;
}

// DemoFinish finds the canvas and the panel by the names "Hud" and "FinishPanel", so a rename has
// to be made in both places.
void BuildHud(Runtime& rt, Scene&) {
    Canvas* canvas = UI::CreateCanvas("Hud", 1);
    MakeText(canvas->transform(), "Race!", {0, 800}, 72);
    GameObject* panel = UI::CreateObject("FinishPanel", &canvas->transform());
    RectTransform::Of(*panel)->Stretch();
    panel->AddComponent<Image>()->color = {0, 0, 0, 0.6f};
    MakeText(panel->transform(), "Finished", {0, 200}, 80);
    MakeButton(panel->transform(), "Menu", "OnMenuBtnClick", {0, -200}, [&rt] { rt.LoadScene(kSplash); });
    panel->SetActive(false);
}

}  // namespace

void RegisterContent(Runtime& rt) {
    rt.RegisterScene(kSplash, "Splash", BuildSplash);
    rt.RegisterScene(kUI, "UI", BuildHud);
    rt.RegisterScene(kGameplay, "Gameplay", BuildGameplay);
}

}  // namespace shiftrace::app
