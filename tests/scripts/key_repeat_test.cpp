// Held keys in play: recorded presses and releases fed back at 30 and 60 frames a second.
#include "global.h"
#include "playgame.h"
#include "support/harness.h"

#include <Files.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

struct HeldKey {
    int fps;
    std::string key;
    int64_t pressFrame, releaseFrame;
    std::vector<int64_t> movesAt; // frames at which the column went one step
};

class KeyRepeatInPlay : public ::testing::TestWithParam<HeldKey> {};

} // namespace

TEST_P(KeyRepeatInPlay, RepeatsAtItsOwnPaceUntilReleased) {
    const HeldKey& c = GetParam();
    std::string dir = engine::makeTempDir("repeat");
    std::string replay = dir + "/keys.jsonl";
    std::ofstream(replay) << R"({"frame":)" << c.pressFrame << R"(,"type":"key","key":")" << c.key
                          << R"(","phase":"down"})"
                          << "\n"
                          << R"({"frame":)" << c.releaseFrame << R"(,"type":"key","key":")" << c.key
                          << R"(","phase":"up"})"
                          << "\n";
    harness::Options o;
    o.fps = c.fps;
    o.replayPath = replay;
    auto rt = harness::gameRuntime(o);
    ASSERT_FALSE(rt->replayFailed());
    harness::standInScene(*rt, "scripts/menu");
    rt->scenes().go("scripts/playgame");
    rt->run(2);
    auto& scene = dynamic_cast<playgame::Scene&>(*rt->scenes().current());
    auto& column = *scene.groupGame->current_tiles_view;
    auto place = [&] { return c.key == "down" ? column.row : column.col; };

    std::vector<int64_t> moves;
    int last = place();
    while (rt->frameNumber() < c.releaseFrame + 6) {
        rt->step();
        if (place() != last) moves.push_back(rt->frameNumber());
        last = place();
    }
    EXPECT_EQ(moves, c.movesAt);
}

// Left and Right: the press, then 170 ms later the first repeat, then one every 50 ms. Down: one
// every 50 ms from the press. At F = 30 a frame is 33.3 ms, so repeats land on the first frame at
// or past their time.
INSTANTIATE_TEST_SUITE_P(Paces, KeyRepeatInPlay,
                         ::testing::Values(HeldKey{60, "right", 5, 20, {5, 16, 19}},
                                           HeldKey{30, "right", 5, 13, {5, 11, 12}},
                                           HeldKey{60, "left", 5, 17, {5, 16}},
                                           HeldKey{60, "down", 5, 15, {5, 8, 11, 14}},
                                           HeldKey{30, "down", 5, 12, {5, 7, 8, 10, 11}}));
