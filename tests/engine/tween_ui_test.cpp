/*
 * Runs several UI tweens side by side in the engine's frame loop and compares the widgets' values
 * with the elapsed time. The fixture builds a canvas with a filled bar and a scroll view, and each
 * tween targets a component of one of them. The test steps the clock, samples the values, then
 * destroys the bar while one tween on it is still running.
 */
#include <gtest/gtest.h>

#include "engine/tween_ui.h"
#include "tests/support/engine_fixture.h"

using namespace engine;
using shiftrace::testing::EngineTest;

namespace {

class TweenUITest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        canvas = UI::CreateCanvas("Canvas");
        GameObject* bar = UI::CreateObject("Bar", &canvas->transform());
        image = bar->AddComponent<Image>();
        image->type = ImageType::Filled;
        image->SetFillAmount(0);
        group = bar->AddComponent<CanvasGroup>();
        GameObject* view = UI::CreateObject("View", &canvas->transform());
        RectTransform::Of(*view)->SetSizeDelta({400, 400});
        GameObject* content = UI::CreateObject("Content", &view->transform());
        auto* rect = RectTransform::Of(*content);
        rect->SetAnchors({0, 1}, {1, 1});
        rect->SetPivot({0.5f, 1});
        rect->SetSizeDelta({0, 1000});
        scroll = view->AddComponent<ScrollRect>();
        scroll->content = rect;
    }
    Canvas* canvas = nullptr;
    Image* image = nullptr;
    CanvasGroup* group = nullptr;
    ScrollRect* scroll = nullptr;
};

TEST_F(TweenUITest, WidgetsFollowTheirTweensAndStopWithTheirObject) {
    UITween::Fill(*image, 1, 1).SetEase(Ease::Linear);
    UITween::VerticalScroll(*scroll, 0, 1).SetEase(Ease::Linear);
    UITween::Colour(*image, {0, 0, 0, 1}, 1).SetEase(Ease::Linear);
    UITween::Alpha(*group, 0, 2).SetEase(Ease::Linear);
    Frames(1);  // tweens begin counting on the frame after they are made
    RunFor(0.5);
    EXPECT_NEAR(image->fillAmount(), 0.5f, 0.02f);
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 0.5f, 0.02f);
    EXPECT_NEAR(image->color.r, 0.5f, 0.02f);
    RunFor(0.6);
    EXPECT_FLOAT_EQ(image->fillAmount(), 1);
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 0, 1e-4f);
    // About 1.1 of the 2 seconds have passed, so alpha is 1 - 1.1 / 2 = 0.45.
    EXPECT_NEAR(group->alpha, 0.45f, 0.02f);
    // The one-second tweens have run out by now. Alpha has 0.9 seconds left, so the count can
    // reach zero only if destroying the object stops its tween.
    Destroy(&group->gameObject());
    Frames(2);
    EXPECT_EQ(Tween::ActiveCount(), 0);
}

}  // namespace
