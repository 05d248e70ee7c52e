/*
 * Takes each listed scene through a first visit, a departure and a second visit, to show that the
 * scene manager drops it on leaving and can build it again.
 */
#include "scenes.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Elsewhere : engine::Scene {
    void create(engine::Group&, const engine::SceneParams&) override {}
};

TEST(GameScenes, EachIsGoneFromTheManagerOnceLeftAndBuiltAgainOnItsNextVisit) {
    for (const char* name : {"gdpr", "scripts/load", "scripts/menu", "scripts/playgame", "scripts/reload",
                             "scripts/leaderboard"}) {
        SCOPED_TRACE(name);
        auto rt = harness::gameRuntime();
        rt->scenes().registerScene("elsewhere", [] { return std::make_unique<Elsewhere>(); });
        rt->scenes().go(name);
        // Stopping here keeps the later "gone" check from passing on a scene that was never made.
        ASSERT_NE(dynamic_cast<GameScene*>(rt->scenes().find(name)), nullptr);
        rt->scenes().go("elsewhere");
        EXPECT_EQ(rt->scenes().find(name), nullptr);
        EXPECT_EQ(rt->scenes().currentName(), "elsewhere");
        rt->scenes().go(name);
        EXPECT_NE(rt->scenes().find(name), nullptr);
    }
}

} // namespace
