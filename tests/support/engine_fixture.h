#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/runtime.h"

namespace shiftrace::testing {

// A fresh simulated process per test, stepped on the virtual clock.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { rt = std::make_unique<engine::Runtime>(); }
    void TearDown() override { rt.reset(); }
    void Frames(int n, double dt = 1.0 / 60.0) {
        for (int i = 0; i < n; ++i) rt->Frame(dt);
    }
    // Runs frames until `seconds` of unscaled time have passed.
    void RunFor(double seconds, double dt = 1.0 / 60.0) {
        const double end = rt->time().unscaledTime + seconds - 1e-9;
        while (rt->time().unscaledTime < end) rt->Frame(dt);
    }
    // Frames until `done` holds; false when `seconds` of unscaled time pass first.
    template <class Done>
    bool RunUntil(Done done, double seconds) {
        const double end = rt->time().unscaledTime + seconds;
        while (!done()) {
            if (rt->time().unscaledTime > end) return false;
            Frames(1);
        }
        return true;
    }
    std::unique_ptr<engine::Runtime> rt;
};

}  // namespace shiftrace::testing
