/*
 * Checks the blink that fadeThree runs on a display object by stepping a runtime frame by frame
 * and watching the object's alpha. The fixture puts a small box on the scene layer first, because
 * an object without a parent is not animated and its completion callback does not run.
 */
#include "effect.h"

#include "support/harness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class BlinkTest : public ::testing::Test {
  protected:
    // box and rt are ready here although they are declared below: member initialisers run before
    // the constructor's body.
    BlinkTest() { rt->sceneLayer().insert(box); }
    std::unique_ptr<engine::Runtime> rt = harness::gameRuntime();
    std::shared_ptr<engine::Rect> box = engine::make<engine::Rect>(10, 10);
};

TEST_F(BlinkTest, BlinksThreeTimesAndEndsOpaque) {
    box->alpha = 0.3f;
    int completions = 0;
    double start = rt->now(), endedAt = 0;
    effect::fadeThree(*rt, box, [&] {
        ++completions;
        endedAt = rt->now() - start;
    });
    // Count the turns between the transparent and the opaque end of each tween.
    std::vector<float> ends;
    float last = box->alpha;
    while (completions == 0 && rt->now() - start < 2000) {
        rt->step();
        // Comparing with the last frame counts an end once even if alpha rests there for several
        // frames.
        if ((box->alpha == 0 || box->alpha == 1) && box->alpha != last) ends.push_back(box->alpha);
        last = box->alpha;
    }
    EXPECT_EQ(ends, (std::vector<float>{0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(completions, 1);
    EXPECT_GE(endedAt, 480);
    // Six fades in 480 ms make 80 ms each; the margin allows for ends that fall between frames.
    EXPECT_LT(endedAt, 480 + 7 * rt->frameMs());
    EXPECT_EQ(box->alpha, 1);
}

TEST_F(BlinkTest, LeavingPlayCancelsIt) {
    bool completed = false;
    effect::fadeThree(*rt, box, [&] { completed = true; });
    rt->advance(100);
    rt->tweens().cancel("tran1");
    rt->advance(1000);
    EXPECT_FALSE(completed);
}

TEST_F(BlinkTest, AnAbsentOrRemovedObjectIsLeftAlone) {
    bool completed = false;
    effect::fadeThree(*rt, nullptr, [&] { completed = true; });
    box->removeFromParent();
    box->alpha = 0.5f;
    effect::fadeThree(*rt, box, [&] { completed = true; });
    rt->advance(1000);
    EXPECT_FALSE(completed);
    EXPECT_EQ(box->alpha, 0.5f);
    EXPECT_EQ(rt->tweens().running(), 0u);
}

TEST_F(BlinkTest, AnObjectRemovedMidwayNeverCompletes) {
    bool completed = false;
    effect::fadeThree(*rt, box, [&] { completed = true; });
    rt->advance(200);
    box->removeFromParent();
    rt->advance(1000);
    EXPECT_FALSE(completed);
}

} // namespace
