/*
 * Drives a 16-row, 6-column jewel grid through a stepped runtime and checks how it clears lines,
 * drops jewels, pauses, shuts down and covers the well at game over. A test lays jewels out as
 * rows of digits, starts a resolution, then steps the runtime, because removal is spread over
 * timers and sprite animations. The callbacks append to one shared log of strings, so a single
 * comparison checks both the counts and their order. Gravity called on its own finishes inside the
 * call, so those tests step nothing.
 */
#include "grid_view.h"

#include "global.h"
#include "support/bot.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class GridTest : public ::testing::Test {
  protected:
    // The default member initialisers have already run, so the runtime and the grid both exist
    // here.
    GridTest() {
        bot::loadSounds(*rt);
        rt->sceneLayer().insert(grid);
    }

    // firstRow is the grid row that takes rows[0]: three strings put at 14 fill rows 14 to 16.
    void put(int firstRow, const std::vector<std::string>& rows) { bot::putRows(*rt, *grid, firstRow, rows); }

    // Runs one resolution, recording its callbacks as "found n", "removed n" and "done d".
    void eat() {
        // The done callback is passed first although it fires last. All three take an int, so
        // swapping them would still compile and only mislabel the log.
        grid->Eat([this](int d) { calls.push_back("done " + std::to_string(d)); },
                  [this](int n) { calls.push_back("found " + std::to_string(n)); },
                  [this](int n) { calls.push_back("removed " + std::to_string(n)); });
    }
    void explode(int value) {
        grid->explosionByTiles(
            value, [this](int d) { calls.push_back("done " + std::to_string(d)); },
            [this](int n) { calls.push_back("found " + std::to_string(n)); },
            [this](int n) { calls.push_back("removed " + std::to_string(n)); });
    }
    // Checking the newest entry is enough because done ends a resolution; rfind from position 0 is
    // a prefix test.
    bool isDone() const { return !calls.empty() && calls.back().rfind("done", 0) == 0; }
    void runToDone() {
        // The cap stops a resolution that never finishes from hanging the run; the caller's
        // comparison of the log then fails. If done was logged already, no frame is stepped.
        for (int i = 0; i < 2000 && !isDone(); ++i)
            rt->step();
    }
    int value(int r, int c) const { return grid->cell(r, c).value; }
    std::string row(int r) const {
        std::string s;
        // Value 0 prints as a dot, giving the notation put takes. One character per cell only
        // works for values up to 9.
        for (int c = 1; c <= 6; ++c)
            s += value(r, c) ? static_cast<char>('0' + value(r, c)) : '.';
        return s;
    }

    std::unique_ptr<engine::Runtime> rt = harness::gameRuntime();
    // Must stay declared after rt: members are initialised in declaration order, and create needs
    // the live runtime.
    std::shared_ptr<grid_view> grid = grid_view::create(*rt);
    std::vector<std::string> calls;
};

TEST_F(GridTest, CellsAreCentredOnTheGridsOrigin) {
    // Centres are 92 apart: five column gaps span 460, from -230 to 230, and fifteen row gaps span
    // 1380. Row 4 is therefore at -690 + 3 * 92 = -414.
    EXPECT_EQ(grid->cell(1, 1).x, -230);
    EXPECT_EQ(grid->cell(1, 1).y, -690);
    EXPECT_EQ(grid->cell(16, 6).x, 230);
    EXPECT_EQ(grid->cell(16, 6).y, 690);
    EXPECT_EQ(grid->cell(4, 3).y, -414);
}

struct LineCase {
    // Also becomes the test's name suffix, so it must be unique and use only characters valid in
    // an identifier.
    const char* name;
    std::vector<std::string> rows; // rows 14 to 16
    std::vector<std::string> calls;
    std::vector<std::string> after; // rows 14 to 16 once resolved
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in LineCase's namespace;
// otherwise parameters print as raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class GridLines : public GridTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(GridLines, ClearsEveryLineOfThreeOrMoreInOneStep) {
    const LineCase& c = GetParam();
    put(14, c.rows);
    eat();
    runToDone();
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ((std::vector<std::string>{row(14), row(15), row(16)}), c.after);
}

// No jewel here rests on a cleared cell, so the final rows are the starting rows minus the lines,
// and no second step follows.
INSTANTIATE_TEST_SUITE_P(
    Shapes, GridLines,
    ::testing::Values(
        // A row and a column sharing a cell clear five cells, counted once.
        LineCase{"Crossing",
                 {".1....", "111...", "213..."},
                 {"found 5", "removed 5", "done 1"},
                 {"......", "......", "2.3..."}},
        LineCase{"FourInARow",
                 {"......", "......", "111123"},
                 {"found 4", "removed 4", "done 1"},
                 {"......", "......", "....23"}},
        LineCase{"DiagonalDownRight",
                 {"1.....", "21....", "321..."},
                 {"found 3", "removed 3", "done 1"},
                 {"......", "2.....", "32...."}},
        LineCase{"DiagonalUpRight",
                 {"..1...", ".12...", "123..."},
                 {"found 3", "removed 3", "done 1"},
                 {"......", "..2...", ".23..."}},
        // Two separate lines make one step with one onFound for all their cells.
        LineCase{"TwoLines",
                 {"......", "......", "111222"},
                 {"found 6", "removed 6", "done 1"},
                 {"......", "......", "......"}},
        LineCase{"Nothing", {"......", "......", "1212.."}, {"done 0"}, {"......", "......", "1212.."}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST_F(GridTest, AJewelFallingIntoALineClearsInASecondStep) {
    // Clearing the 1s drops the 2 from row 15 into column 3, where it meets the 2s in columns 4
    // and 5.
    put(15, {"..2...", "11122."});
    eat();
    runToDone();
    EXPECT_EQ(calls, (std::vector<std::string>{"found 3", "removed 3", "found 3", "removed 3", "done 2"}));
    EXPECT_EQ(row(16), "......");
}

TEST_F(GridTest, ALineMayRunThroughTheSpawnZone) {
    // Rows 2 to 4 hold 5 and the rows below alternate 2 and 1, so the column contains exactly one
    // line.
    for (int r = 2; r <= 16; ++r)
        bot::putJewel(*rt, *grid, r, 1, r <= 4 ? 5 : 1 + r % 2);
    EXPECT_EQ(grid->findLines(), (grid_view::CellList{{2, 1}, {3, 1}, {4, 1}}));
}

TEST_F(GridTest, AJewelFallingOutOfTheSpawnZoneShows) {
    // Column 1 from row 3 down alternates two kinds; rows 10 and 11 hold lines through it.
    const std::string col1 = "1212121"
                             "45"
                             "21212";
    for (int r = 3; r <= 16; ++r)
        bot::putJewel(*rt, *grid, r, 1, col1[static_cast<size_t>(r - 3)] - '0');
    // The dots must leave column 1 alone, so that rows 10 and 11 read 444 and 555. Losing both
    // cells drops the jewel at row 3 to row 5, and column 1 still alternates, so no second step
    // starts.
    put(10, {".44", ".55", ".36", ".63", ".36", ".63", ".36"});
    auto hidden = grid->cell(3, 1).tiles;
    ASSERT_EQ(hidden->alpha, 0);
    eat();
    runToDone();
    EXPECT_EQ(calls, (std::vector<std::string>{"found 6", "removed 6", "done 1"}));
    EXPECT_EQ(grid->cell(5, 1).tiles, hidden);
    EXPECT_EQ(hidden->alpha, 1);
    EXPECT_EQ(hidden->y, grid->cell(5, 1).y + 3);
    EXPECT_EQ(value(3, 1), 0);
    EXPECT_EQ(value(4, 1), 0);
}

TEST_F(GridTest, ClearedCellsKeepTheirValueUntilTheirSpriteIsGone) {
    put(16, {"333..."});
    auto sprite = grid->cell(16, 2).tiles;
    eat();
    rt->advance(300); // blinking
    EXPECT_EQ(value(16, 2), 3);
    EXPECT_LT(sprite->alpha, 1);
    // Now 800 ms in: past the blink and its wait (482 ms), before the sparkle ends near 1282 ms.
    rt->advance(500); // sparkling through the jewels
    EXPECT_EQ(value(16, 2), 3);
    EXPECT_EQ(sprite->sequence(), "anim");
    EXPECT_TRUE(sprite->isPlaying());
    runToDone();
    EXPECT_TRUE(sprite->isRemoved());
    EXPECT_EQ(grid->cell(16, 2).tiles, nullptr);
    EXPECT_EQ(grid->group_tiles->numChildren(), 0u);
}

TEST_F(GridTest, AStepTakesTheBlinkTheSparkleAndTwoShortWaits) {
    put(16, {"333..."});
    double start = rt->now();
    eat();
    runToDone();
    // 480 + 2 + 800 + 2 ms, plus the frames in which the events arrive.
    double took = rt->now() - start;
    EXPECT_GE(took, 1284);
    EXPECT_LT(took, 1284 + 8 * rt->frameMs());
}

TEST_F(GridTest, GravityPacksEveryColumnInOrder) {
    put(10, {"1.....", "......", "2.3...", "......", "4.....", "......", "..5..."});
    auto top = grid->cell(10, 1).tiles;
    bool done = false;
    grid->move([&] { done = true; });
    // move calls back before returning, so no stepping is needed.
    EXPECT_TRUE(done);
    EXPECT_EQ(row(13), "......");
    EXPECT_EQ(row(14), "1.....");
    EXPECT_EQ(row(15), "2.3...");
    EXPECT_EQ(row(16), "4.5...");
    EXPECT_EQ(grid->cell(10, 1).tiles, nullptr);
    // The sprite itself travels with the value; it is not replaced by a new one.
    EXPECT_EQ(grid->cell(14, 1).tiles, top);
    EXPECT_EQ(top->y, grid->cell(14, 1).y + 3);
    EXPECT_FALSE(top->isMove);
}

TEST_F(GridTest, GravityNeverMovesSideways) {
    put(15, {"1.2.3.", ".4.5.6"});
    grid->move({});
    EXPECT_EQ(row(16), "142536");
}

TEST_F(GridTest, ExplosionClearsOneKindEverywhereAsTheFirstStep) {
    // The five 4s form no line, so only the chosen kind can explain their removal.
    put(13, {"4.....", "2....4", "14..3.", "214.34"});
    explode(4);
    runToDone();
    EXPECT_EQ(calls, (std::vector<std::string>{"found 5", "removed 5", "done 1"}));
    for (int r = 1; r <= 16; ++r)
        for (int c = 1; c <= 6; ++c)
            EXPECT_NE(value(r, c), 4);
}

TEST_F(GridTest, ExplosionOfAnAbsentKindOnlyFinishes) {
    put(16, {"123..."});
    explode(5);
    // Checked without stepping: with nothing to remove, done arrives during the call.
    EXPECT_EQ(calls, (std::vector<std::string>{"done 0"}));
}

TEST_F(GridTest, TheCellBelow) {
    put(16, {"1....."});
    EXPECT_EQ(grid->getTilesBelow(15, 1), grid->cell(16, 1).tiles);
    EXPECT_EQ(grid->getTilesBelow(15, 2), nullptr);
    EXPECT_EQ(grid->getTilesBelow(16, 1), nullptr);
}

TEST_F(GridTest, PauseHoldsTheRemovalAtItsNextWait) {
    put(16, {"333..."});
    eat();
    // Up to the end of the blink, when the short wait before the sparkle is pending.
    while (!grid->gridTimers.named.count("completeRemove"))
        rt->step();
    grid->pause();
    // Far longer than the sparkle and waits still to come, so only the pause can be holding them
    // back.
    rt->advance(3000);
    EXPECT_EQ(calls, (std::vector<std::string>{"found 3"}));
    EXPECT_FALSE(grid->cell(16, 1).tiles->isPlaying());
    grid->resume();
    runToDone();
    EXPECT_EQ(calls, (std::vector<std::string>{"found 3", "removed 3", "done 1"}));
}

TEST_F(GridTest, DestroyCancelsWhatIsPending) {
    put(16, {"333..."});
    eat();
    while (!grid->gridTimers.named.count("completeRemove"))
        rt->step();
    grid->destroy();
    rt->advance(3000);
    EXPECT_EQ(calls, (std::vector<std::string>{"found 3"}));
    // Timers must be dropped as well as silenced, and done is not reported for a cancelled
    // resolution.
    EXPECT_EQ(grid->gridTimers.size(), 0u);
}

TEST_F(GridTest, TheGameOverWallFillsFromTheBottomRightInThreeSeconds) {
    put(16, {"123456"});
    grid->newEffectGameover();
    // The wall spans rows 4 to 16: 13 rows of 6 tiles.
    ASSERT_EQ(grid->group_effect->numChildren(), 78u);
    std::vector<std::pair<int, int>> order;
    bool done = false;
    double start = rt->now(), doneAt = 0;
    grid->runEffectGameover([&] {
        done = true;
        doneAt = rt->now() - start;
    });
    while (!done) {
        rt->step();
        // Scanning after each step still catches tiles shown in the frame that sets done. Tiles
        // appearing in the same frame are logged in child order.
        for (const auto& child : grid->group_effect->children()) {
            auto* w = static_cast<grid_view::WallTile*>(child.get());
            if (w->alpha == 1 &&
                std::find(order.begin(), order.end(), std::pair{w->row, w->col}) == order.end())
                order.emplace_back(w->row, w->col);
        }
    }
    ASSERT_EQ(order.size(), 78u);
    EXPECT_EQ(order.front(), (std::pair{16, 6}));
    EXPECT_EQ(order[1], (std::pair{16, 5}));
    EXPECT_EQ(order[6], (std::pair{15, 6}));
    EXPECT_EQ(order.back(), (std::pair{4, 1}));
    // 78 tiles in 3120 ms works out at 40 ms a tile.
    EXPECT_GE(doneAt, 3120);
    EXPECT_LT(doneAt, 3120 + rt->frameMs() + 1);
    auto played = harness::mixer(*rt).played();
    // The count matches the wall's 13 rows, not its 78 tiles.
    EXPECT_EQ(std::count(played.begin(), played.end(), "gameover"), 13);
    // The wall only covers the well.
    EXPECT_EQ(row(16), "123456");
    EXPECT_EQ(grid->effectTiles[4][1]->y, grid->cell(4, 1).y + 3);
}

TEST_F(GridTest, PauseHoldsTheEndOfTheWallButNotItsPictures) {
    grid->newEffectGameover();
    bool done = false;
    grid->runEffectGameover([&] { done = true; });
    rt->advance(1000);
    grid->pause();
    rt->advance(5000);
    EXPECT_FALSE(done);
    // This is the last tile to show, so the whole wall was revealed during the pause while the
    // callback waited.
    EXPECT_EQ(grid->effectTiles[4][1]->alpha, 1);
    grid->resume();
    // After 1000 ms of the 3120, 2120 remain: 2000 more falls short and a further 200 passes the
    // end.
    rt->advance(2000);
    EXPECT_FALSE(done);
    rt->advance(200);
    EXPECT_TRUE(done);
}

} // namespace
