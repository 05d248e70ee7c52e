/*
 * Checks that three steps of a headless runtime count three frames.
 */
#include <Headless.h>
#include <gtest/gtest.h>

TEST(Smoke, RuntimeSteps) {
    auto rt = engine::makeHeadless();
    rt->run(3);
    EXPECT_EQ(rt->frameNumber(), 3);
}
