#pragma once
// Forced into the web build's tests: a page has no fork, so death tests cannot run there. They say so and
// skip rather than vanish.
#include <gtest/gtest.h>

#undef EXPECT_DEATH
#undef ASSERT_DEATH
#define EXPECT_DEATH(statement, regex) GTEST_SKIP() << "death tests need fork(); none in the web build"
#define ASSERT_DEATH(statement, regex) GTEST_SKIP() << "death tests need fork(); none in the web build"
