#include <gtest/gtest.h>

#include <thread>

#include "platform/device.h"
#include "tests/support/engine_fixture.h"

using shiftrace::testing::EngineTest;

namespace {

// A simulated SDK answering on its own thread, handing the answer to the game through the main queue,
// as the real ad SDKs' callbacks reach the game.
TEST_F(EngineTest, SdkCallbacksCrossToTheMainThreadAtTheFrameTheirLatencyEnds) {
    auto& device = platform::Device();
    platform::SdkThread& sdk = device.sdk.CreateThread("AdNetwork");
    const auto mainId = std::this_thread::get_id();
    std::vector<std::pair<std::string, std::uint64_t>> seen;
    bool ranOnSdkThread = false;
    auto request = [&](std::string what, double latency) {
        sdk.Post(latency, [&, what] {
            ranOnSdkThread = ranOnSdkThread || std::this_thread::get_id() != mainId;
            rt->mainQueue().Post([&, what] {
                EXPECT_EQ(std::this_thread::get_id(), mainId);
                seen.emplace_back(what, rt->time().frameCount);
            });
        });
    };
    request("loaded", 0.5);
    request("init", 0.1);
    Frames(60);  // 1/60 s frames: 0.1 s ends on frame 6, 0.5 s on frame 30
    EXPECT_TRUE(ranOnSdkThread);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::uint64_t>>{{"init", 6}, {"loaded", 30}}));
}

// A callback that throws is logged; the others still run, once each, and the frame carries on.
TEST_F(EngineTest, MainQueueRunsEveryCallbackOnceWhenOneThrows) {
    std::vector<std::string> lines;
    rt->console().AddSink([&](engine::LogLevel, std::string_view line) { lines.emplace_back(line); });
    std::vector<int> ran;
    rt->mainQueue().Post([&] { ran.push_back(1); });
    rt->mainQueue().Post([] { throw std::runtime_error("boom"); });
    rt->mainQueue().Post([&] { ran.push_back(3); });
    Frames(3);
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Main-thread callback failed: boom");
}

}  // namespace
