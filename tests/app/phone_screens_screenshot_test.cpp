// The phone's own screens as a player sees them, apart from the game: a full-screen ad of a network (black,
// the "Ad" label, a countdown, the close X in a circle at the top right) and a banner (a flat face of its
// creative with the "Ad" label in its corner, no game button).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/driver.h"
#include "engine/ui.h"
#include "monetization/ads/ads_manager.h"
#include "platform/phone_ui.h"
#include "tests/support/run_binary.h"
#include "tests/support/screenshot.h"

namespace {

using shiftrace::testing::Describe;
using shiftrace::testing::Near;
using shiftrace::testing::TakeScreenshot;

class PhoneScreensTest : public ::testing::Test {
  protected:
    void Launch() {
        shiftrace::app::Options options;
        options.headless = true;
        options.dataDir = dir.path();
        std::string error;
        launch = shiftrace::app::Launch::Create(options, platform::DeviceProfile{}, &error);
        ASSERT_TRUE(launch) << error;
    }
    void RunUntil(const std::function<bool()>& done, double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 60) && !done(); ++i) launch->Frame(1.0 / 60.0);
    }
    void RunFor(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 60 + 0.5); ++i) launch->Frame(1.0 / 60.0);
    }
    static bool AdUp() { return !engine::UI::FindButtons("AdClose").empty(); }
    static engine::Rgba8 Rgba(engine::Color c) { return engine::ToRgba8(c); }
    static engine::UIRect RectOf(const engine::Transform& t) {
        return engine::RectTransform::Of(const_cast<engine::GameObject&>(t.gameObject()))->WorldRect();
    }
    shiftrace::testing::TempDir dir;
    std::unique_ptr<shiftrace::app::Launch> launch;
};

TEST_F(PhoneScreensTest, AFullScreenAdAndABannerLookLikeTheNetworksNotTheGame) {
    // A first launch answers the privacy panel; the next one meets the app-open ad at once.
    Launch();
    RunUntil([] { return !engine::UI::FindButtons("Accept").empty(); }, 5);
    ASSERT_TRUE(engine::UI::FindButtons("Accept").front().button->Click());
    RunFor(8);
    launch.reset();
    Launch();
    RunUntil(AdUp, 15);
    ASSERT_TRUE(AdUp());
    RunFor(0.5);
    const auto ad = TakeScreenshot(*launch, "phone_full_screen_ad");
    const engine::ButtonTarget close = engine::UI::FindButtons("AdClose").front();
    // The close sits in the top right corner, a dark disc with the white cross across its centre.
    EXPECT_GT(close.point.x, engine::UI::ScreenSize().x * 0.8f);
    EXPECT_GT(close.point.y, engine::UI::ScreenSize().y * 0.85f);
    const engine::Rgba8 cross = ad.AtScreen(close.point);
    EXPECT_GT(cross.r + cross.g + cross.b, 600) << "white cross: " << Describe(cross);
    // Between the cross's ring (37 px out) and the disc's edge (55 px).
    const engine::Rgba8 disc = ad.AtScreen(close.point + engine::Vec2{0, -48});
    EXPECT_LT(disc.r + disc.g + disc.b, 240) << "dark disc: " << Describe(disc);
    // The "Ad" label in its amber, and a black screen around the creative.
    const engine::Transform* root = close.button->transform().parent();
    ASSERT_NE(root, nullptr);
    const engine::Transform* badge = root->Find("AdBadge");
    ASSERT_NE(badge, nullptr);
    EXPECT_TRUE(Near(ad.AtScreen(RectOf(*badge).center() + engine::Vec2{-30, 0}),
                     Rgba(platform::phone_ui::kAdBadge), 8));
    const engine::Rgba8 corner = ad.At(4, ad.height - 4);
    EXPECT_LT(corner.r + corner.g + corner.b, 30) << Describe(corner);
    ASSERT_TRUE(close.button->Click());
    RunUntil([] { return !AdUp(); }, 5);

    Monetization::Runtime::Ads::AdsManager::ShowBanner();
    RunFor(2);
    ASSERT_TRUE(Monetization::Runtime::Ads::AdsManager::BannerStatus());
    const auto banner = TakeScreenshot(*launch, "phone_banner");
    auto views = engine::UI::FindButtons("AdClick");
    ASSERT_EQ(views.size(), 1u);
    engine::Transform& view = views.front().button->transform();
    const engine::UIRect r = RectOf(view);
    EXPECT_LT(r.yMin, 1.f) << "at the bottom edge";
    const engine::Transform* face = view.Find("Face");
    ASSERT_NE(face, nullptr);
    // Flat: the face's colour right under its top edge, where a game button would draw its highlight, and
    // right over its bottom edge, where a game button would draw its darker lip.
    const engine::Rgba8 colour = Rgba(face->gameObject().GetComponent<engine::Image>()->color);
    const float x = r.xMin + r.width() * 0.7f;
    EXPECT_TRUE(Near(banner.AtScreen({x, r.yMax - 3}), colour, 6))
        << Describe(banner.AtScreen({x, r.yMax - 3}));
    EXPECT_TRUE(Near(banner.AtScreen({x, r.yMin + 3}), colour, 6))
        << Describe(banner.AtScreen({x, r.yMin + 3}));
    const engine::Transform* tag = view.Find("AdBadge");
    ASSERT_NE(tag, nullptr);
    const engine::UIRect t = RectOf(*tag);
    EXPECT_TRUE(Near(banner.AtScreen({t.xMin + 3, t.yMax - 3}), Rgba(platform::phone_ui::kAdBadge), 8))
        << Describe(banner.AtScreen({t.xMin + 3, t.yMax - 3}));
}

}  // namespace
