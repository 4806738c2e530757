/*
 * Runs small scene effects. Timed ones are routines that start tweens and wait, or a tween whose
 * completion starts the next; others act in Update or LateUpdate. Targets held as Refs are looked
 * up again at use, so a missing object skips its step. TouchFX hands its copies to
 * DestroyOnAnimationComplete, which removes them.
 */
#include "game/feedback/effects.h"

#include "engine/input.h"

namespace shiftrace {

// ---- GlowStarsEffect ----

void GlowStarsEffect::OnEnable() {
    CanShow = true;
    StartRoutine(StarLoop());
}

void GlowStarsEffect::OnDisable() { CanShow = false; }

engine::Routine GlowStarsEffect::StarLoop() {
    co_await engine::WaitFrame{};
    engine::Random& random = runtime().random();
    // With no stars there is nothing to wait for: the loop ends instead of spinning within one frame.
    while (CanShow && !GlowStarsObjects.empty()) {
        const int count = static_cast<int>(GlowStarsObjects.size());
        engine::GameObject* star = GlowStarsObjects[static_cast<std::size_t>(random.Range(0, count))].Get();
        // The pause also keeps the loop from spinning within one frame when all stars are still
        // showing.
        if (!star || star->activeSelf()) {
            co_await engine::WaitSeconds{0.25};
            continue;
        }
        // Off and on again, so its animation starts over.
        star->SetActive(false);
        star->SetActive(true);
        if (auto* animator = star->GetComponent<engine::Animator>())
            animator->speed = random.Range(MinAnimatorRange, MaxAnimatorRange);
        engine::Transform& t = star->transform();
        const engine::Vec3 euler = t.eulerAngles();
        // The turn adds to the star's present angle, so it builds up over showings: from 100
        // degrees, a draw of 120 gives 220.
        t.SetEulerAngles({euler.x, euler.y, euler.z + static_cast<float>(random.Range(0, 150))});
        co_await engine::WaitSeconds{random.Range(MinDelayRange, MaxDelayRange)};
    }
}

// ---- SpiritAnimal ----

void SpiritAnimal::Start() {
    // Taken once, so that each hover aims at the same height even if it starts while another
    // motion has moved the object.
    referencePosition = transform().localPosition;
    StartRoutine(IdleLoop());
}

engine::Routine SpiritAnimal::IdleLoop() {
    engine::Random& random = runtime().random();
    for (;;) {
        co_await engine::WaitSeconds{random.Range(2.f, 5.f)};
        // Draws 0 to 3, with 3 falling to default. The motion is not awaited: hover and spin takes
        // 4 s at the default hoverDuration, so a draw 2.5 s later starts a second motion on top.
        switch (random.Range(0, 4)) {
            case 0:
                StartRoutine(HoverAndSpin());
                break;
            case 1:
                StartRoutine(RandomTurn());
                break;
            case 2:
                StartRoutine(ScaleUpAndDown());
                break;
            default:
                StartRoutine(Pulse());
                break;
        }
    }
}

engine::Routine SpiritAnimal::HoverAndSpin() {
    engine::Tween::LocalMove(transform(), referencePosition + engine::Vec3{0, hoverDistance, 0},
                             hoverDuration)
        .SetEase(engine::Ease::InOutSine)
        .SetLoops(2, engine::LoopType::Yoyo);
    // Two yoyo loops are one way up and one way back, each hoverDuration long, so the spin begins
    // as the hover ends.
    co_await engine::WaitSeconds{2.0 * hoverDuration};
    engine::Tween::LocalRotate(transform(), {0, 720, 0}, 2, engine::RotateMode::Beyond360)
        .SetEase(engine::Ease::OutElastic);
    co_await engine::WaitSeconds{2};
}

engine::Routine SpiritAnimal::RandomTurn() {
    engine::Random& random = runtime().random();
    // Braces evaluate left to right, so the draws go to x, y and z in that fixed order.
    const engine::Vec3 turn{static_cast<float>(random.Range(0, 180)),
                            static_cast<float>(random.Range(0, 180)),
                            static_cast<float>(random.Range(0, 180))};
    engine::Tween::LocalRotate(transform(), turn, 2, engine::RotateMode::Beyond360)
        .SetEase(engine::Ease::OutBounce);
    co_await engine::WaitSeconds{2};
}

engine::Routine SpiritAnimal::ScaleUpAndDown() {
    engine::Tween::Scale(transform(), 1.2f, 1).SetEase(engine::Ease::OutBounce);
    co_await engine::WaitSeconds{1};
    engine::Tween::Scale(transform(), 0.8f, 1).SetEase(engine::Ease::OutBounce);
    co_await engine::WaitSeconds{1};
}

engine::Routine SpiritAnimal::Pulse() {
    // A count of -1 loops without end, so KillTarget below is what stops it. A leg lasts 0.8 s, so
    // a stop at 4 s comes after five legs, at scale 1.2. An overlapping hover or turn is cut off
    // too.
    engine::Tween::Scale(transform(), 1.2f, 0.8f).SetLoops(-1, engine::LoopType::Yoyo);
    co_await engine::WaitSeconds{runtime().random().Range(3.f, 6.f)};
    // Every tween of the object stops where it is, without completing.
    engine::Tween::KillTarget(&gameObject());
}

// ---- ColorLerper ----

void ColorLerper::Start() { SwitchColor(); }

void ColorLerper::SwitchColor() {
    engine::Ref<ColorLerper> self(this);
    const engine::Color next = GetColor();
    engine::Tween::To<engine::Color>(
        [self] {
            const ColorLerper* c = self.Get();
            const engine::Text* text = c ? c->target.Get() : nullptr;
            return text ? text->color : engine::Color{};
        },
        [self](engine::Color value) {
            if (ColorLerper* c = self.Get()) c->UpdateColor(value);
        },
        next, time)
        .SetDelay(delay)
        .SetEase(engine::Ease::Linear)
        .SetTarget(this)
        .OnComplete([self] {
            // Each finished fade starts the next, 15 s apart with the defaults (10 s delay, 5 s
            // fade).
            if (ColorLerper* c = self.Get()) c->SwitchColor();
        });
}

engine::Color ColorLerper::GetColor() {
    if (colors.empty()) {
        const engine::Text* text = target.Get();
        return text ? text->color : engine::Color{};
    }
    const int count = static_cast<int>(colors.size());
    // The second modulo is for negative indexes, since % keeps the sign: with six colours, -4
    // gives (-3 + 6) % 6 = 3. The starting -1 leads to 0, and 5 wraps to 0.
    colorIndex =
        pickInOrder ? ((colorIndex + 1) % count + count) % count : runtime().random().Range(0, count);
    return colors[static_cast<std::size_t>(colorIndex)];
}

void ColorLerper::UpdateColor(engine::Color c) {
    if (engine::Text* text = target.Get()) text->color = c;
}

// ---- Toast ----

void Toast::SetMessage(std::string text) {
    if (engine::Text* t = message.Get()) t->SetText(std::move(text));
}

void Toast::SelfDestruct() {
    if (!gameObject().IsDestroying()) engine::Destroy(&gameObject());
}

// ---- RotateAround ----

engine::Vec3 RotateAround::GetAxis() const {
    switch (axis) {
        case Axis::x:
            return {1, 0, 0};
        case Axis::y:
            return {0, 1, 0};
        case Axis::z:
            return {0, 0, 1};
    }
    return {};
}

void RotateAround::LateUpdate() {
    const engine::Vec3 a = GetAxis();
    // A zero axis would make a rotation that is no rotation at all (and no longer of unit length).
    if (a == engine::Vec3{}) return;
    transform().Rotate(a, speed * engine::Time::deltaTime());
}

// ---- AutoRotater ----

void AutoRotater::Update() {
    const float scale = engine::Time::timeScale();
    for (const AutoRotaterData& entry : RotateObjcets) {
        engine::GameObject* go = entry.ObjectToSpin.Get();
        if (!go) continue;
        const engine::Vec3 turn = entry.ScaledTime ? entry.ObjectSpinSpeed * scale : entry.ObjectSpinSpeed;
        engine::Transform& t = go->transform();
        // Multiplying on the right turns the object about its own axes; the other order would turn
        // it about its parent's.
        t.localRotation = t.localRotation * engine::Quat::Euler(turn);
    }
}

// ---- AutoDisablerOrDestroyer ----

void AutoDisablerOrDestroyer::OnEnable() { StartRoutine(CheckLater()); }

engine::Routine AutoDisablerOrDestroyer::CheckLater() {
    co_await engine::WaitSeconds{DelayToCheck};
    // Read after the wait, so a change made during it still counts.
    if (IsToDestroy)
        engine::Destroy(&gameObject());
    else
        gameObject().SetActive(false);
}

// ---- DestroyOnAnimationComplete ----

void DestroyOnAnimationComplete::Awake() { _animation = gameObject().GetComponent<engine::Animation>(); }

void DestroyOnAnimationComplete::LateUpdate() {
    const engine::Animation* animation = _animation.Get();
    // No animation counts as finished, so such an object goes at its first LateUpdate.
    // IsDestroying avoids a second request while removal is pending.
    if ((!animation || !animation->IsPlaying()) && !gameObject().IsDestroying())
        engine::Destroy(&gameObject());
}

// ---- TouchFX ----

void TouchFX::Update() {
    if (!engine::Input::GetPointerDown() || !touchFXTemplate) return;
    engine::GameObject* fx = touchFXTemplate(&transform());
    if (!fx) return;
    const engine::Vec2 p = engine::Input::PointerPosition();
    // Only x and y follow the pointer; the copy keeps its own z.
    fx->transform().SetPosition({p.x, p.y, fx->transform().position().z});
    fx->AddComponent<DestroyOnAnimationComplete>();
}

}  // namespace shiftrace
