/*
 * Plays the falling-column game in a test runtime and checks its state after exact numbers of
 * frames. The fixture builds a runtime and a game, and records each scored step; a test then
 * places jewels, sets the kinds of the column in play, sends keys or touches and steps time
 * forward. Time moves only when a test calls step, run or advance, so frame counts and
 * milliseconds are repeatable. Kinds have to be set and the column moved before it is dropped,
 * since a dropped column ignores further input.
 */
#include "game.h"

#include "global.h"
#include "support/bot.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <tuple>
#include <vector>

namespace {

using engine::Phase;

class GameTest : public ::testing::Test {
  protected:
    void start(int fps = 60) {
        g.reset(); // its sprites belong to the old runtime
        harness::Options o;
        o.fps = fps;
        rt = harness::gameRuntime(o);
        bot::loadSounds(*rt);
        g = game::create(*rt);
        rt->sceneLayer().insert(g);
        // Set before run() so that no scored step is missed. The list is not emptied here, so a
        // test that calls start() twice would still see the steps of the first game.
        g->onScored = [this](int n, int chain, long long points) { steps.emplace_back(n, chain, points); };
        g->run();
    }

    // A fresh game in the same runtime, as the reload scene makes one.
    void restart() {
        // The old game is ended before the new one is made in the same runtime. rt and its
        // recorded sounds carry over.
        bot::endGame(g);
        g = bot::newGame(*rt, 0);
        g->run();
    }
    // Looks up the column in play on every call. A reference kept across a landing would go on
    // meaning the column that has landed.
    tiles_view& column() { return *g->current_tiles_view; }
    // Each string is one row of the well, one character per column from 1 to 6: a digit is a
    // jewel's kind and a dot leaves the cell out. firstRow is the row of the first string.
    void put(int firstRow, const std::vector<std::string>& rows) {
        bot::putRows(*rt, *g->grid_view, firstRow, rows);
    }
    // Two jewels on the floor and a column dropped beside them that completes their row; returns
    // on the frame the clear scores.
    void clearARow() {
        // The 1s stand in columns 1 and 2 of the bottom row, and the column in play starts in
        // column 3 with a 1 as its lowest jewel, so its landing makes 1 1 1. steps must be empty
        // on entry, or the wait below ends at once.
        put(16, {"11...."});
        bot::setColumnKinds(column(), {4, 5, 1});
        g->keyDrop();
        while (steps.empty())
            rt->step();
    }
    void moveTo(int col) {
        // Six presses are enough to cross the well. The bound also ends the loop when the column
        // is blocked or its keys are ignored, where waiting for the right column would go on for
        // ever.
        for (int i = 0; i < 6 && column().col > col; ++i)
            g->keyLeft();
        for (int i = 0; i < 6 && column().col < col; ++i)
            g->keyRight();
    }
    // Steps until the column in play is replaced (or the game is over); the frames it took.
    int waitForNext(int maxFrames = 5000) {
        // Holding the old pointer keeps that column alive, so the new one cannot get the same
        // address and look unchanged.
        auto old = g->current_tiles_view;
        for (int i = 1; i <= maxFrames; ++i) {
            rt->step();
            if (g->current_tiles_view != old || g->state == game::State::Over) return i;
        }
        // Reports the timeout as a failure but returns, so the rest of the test still runs.
        ADD_FAILURE() << "no next column";
        return maxFrames;
    }
    // Drops the column in play with these kinds (top to bottom) into a column of the well.
    void drop(int col, std::array<int, 3> kinds) {
        // The order matters: once keyDrop has been called the column can no longer be moved
        // sideways.
        bot::setColumnKinds(column(), kinds);
        moveTo(col);
        g->keyDrop();
        waitForNext();
    }
    // Kinds that line up with nothing: neighbours across, down and along both diagonals differ.
    static std::array<int, 3> quiet(int bottomRow, int col) {
        std::array<int, 3> k{};
        // The kind depends on the cell's row and column alone, as (2 * row + col) % 6 + 1. Bottom
        // row 16 in column 1 gives 6, 2, 4 for rows 14, 15 and 16. One step across changes the sum
        // by 1, one down by 2 and a diagonal by 1 or 3, none of which is a multiple of 6, so
        // neighbours differ.
        for (int i = 0; i < 3; ++i)
            k[static_cast<size_t>(i)] = (2 * (bottomRow - 2 + i) + col) % 6 + 1;
        return k;
    }
    // Lands a column that clears nothing while a level-up is due, so the level rises once.
    void levelUpOnce(int landing) {
        // Landing places as column and bottom row: a layer on the floor in rows 14 to 16, then a
        // second on top of it in rows 11 to 13. That gives twelve level-ups at most, and they have
        // to be used in order from 0.
        static const std::array<std::pair<int, int>, 12> places{{{1, 16},
                                                                 {2, 16},
                                                                 {3, 16},
                                                                 {4, 16},
                                                                 {5, 16},
                                                                 {6, 16},
                                                                 {1, 13},
                                                                 {2, 13},
                                                                 {3, 13},
                                                                 {4, 13},
                                                                 {5, 13},
                                                                 {6, 13}}};
        auto [col, bottom] = places[static_cast<size_t>(landing)];
        // Set by hand before the landing, so the level rises without 70 cleared jewels or a
        // special column.
        g->levelUpPending = true;
        drop(col, quiet(bottom, col));
    }
    int count(const std::string& sound) const {
        // Counts the plays since the runtime was made, so the track started by run() is included.
        auto played = harness::mixer(*rt).played();
        return static_cast<int>(std::count(played.begin(), played.end(), sound));
    }
    int playedOn(const std::string& sound) const {
        for (const auto& c : harness::mixer(*rt).calls)
            if (c.op == "play" && c.sound == sound) return c.channel;
        // The channel of the first play of the sound is returned above; -1 means that it was not
        // played.
        return -1;
    }
    void tap(float x, float y) {
        rt->injectTouch(Phase::Began, x, y);
        rt->step();
        rt->injectTouch(Phase::Ended, x, y);
        rt->step();
    }

    // Declared before g, so g is destroyed first. That is the order start() also keeps with its
    // reset.
    std::unique_ptr<engine::Runtime> rt;
    std::shared_ptr<game> g;
    std::vector<std::tuple<int, int, long long>> steps; // count, chain, points of each scored step
};

// ---- The fall ----

class GameFall : public GameTest, public ::testing::WithParamInterface<int> {};

// The parameter is the frame rate. At the first level a row takes as many frames as there are in a
// second, so the first column stays in row 1 for F - 1 frames and moves on frame F. The columns
// after it take their first step on their first frame and then keep the same interval.
TEST_P(GameFall, FirstColumnWaitsAFullIntervalLaterOnesStepAtOnce) {
    const int F = GetParam();
    start(F);
    EXPECT_EQ(g->fallFrames(), F);
    rt->run(F - 1);
    EXPECT_EQ(column().row, 1);
    rt->run(1);
    EXPECT_EQ(column().row, 2);
    rt->run(F - 1);
    EXPECT_EQ(column().row, 2);
    rt->run(1);
    EXPECT_EQ(column().row, 3);

    drop(1, {1, 2, 3});
    EXPECT_EQ(column().row, 1);
    rt->step();
    EXPECT_EQ(column().row, 2); // its bottom jewel shows in row 4 on the very next frame
    EXPECT_EQ(column().tiles[3]->alpha, 1);
    rt->run(F - 1);
    EXPECT_EQ(column().row, 2);
    rt->run(1);
    EXPECT_EQ(column().row, 3);
}

// Two rates show that the interval follows the clock and is not a fixed number of frames.
INSTANTIATE_TEST_SUITE_P(FrameRates, GameFall, ::testing::Values(30, 60));

TEST_F(GameTest, AHardDropFallsTwoRowsAFrameAndLandsTheFrameAfterItRests) {
    start(60);
    g->keyDrop();
    rt->step();
    EXPECT_EQ(column().row, 3);
    int frames = 1;
    // checkDown() gives 1 while the column can still go down. The rows passed are 3, 5, 7, 9, 11,
    // 13 and then 14: the last frame moves one row because the floor is reached.
    while (column().checkDown() == 1) {
        rt->step();
        ++frames;
    }
    EXPECT_EQ(frames, 7); // rows 1 to 14, two a frame
    EXPECT_EQ(count("collide"), 1);
    EXPECT_EQ(playedOn("collide"), 5);
    auto landed = g->current_tiles_view;
    // Landing is a frame of its own: the column has come to rest but is still the one in play
    // until this step.
    rt->step();
    EXPECT_NE(g->current_tiles_view, landed);
    EXPECT_NE(g->grid_view->cell(16, 3).value, 0);
}

TEST_F(GameTest, AColumnLandingWithItsBottomInRowFourGoesOn) {
    start(60);
    // Fills column 3 from row 5 down with 6 and 5 in turn, so the stack has no three alike. The
    // column in play can move one row, from row 1 to row 2, and then covers rows 2 to 4.
    for (int r = 5; r <= 16; ++r)
        bot::putJewel(*rt, *g->grid_view, r, 3, 5 + r % 2);
    bot::setColumnKinds(column(), {1, 2, 3});
    waitForNext();
    EXPECT_EQ(g->state, game::State::Falling);
    EXPECT_EQ(g->grid_view->cell(4, 3).value, 3);
    EXPECT_EQ(g->grid_view->cell(2, 3).value, 1);
    // The jewel is stored in the grid although its row lies above the visible part of the well,
    // which starts at row 4. It is kept there unseen.
    EXPECT_EQ(g->grid_view->cell(2, 3).tiles->alpha, 0);
}

// ---- Scoring ----

TEST_F(GameTest, ALandingThatClearsNothingScoresNothingAndEndsTheChain) {
    start(60);
    // Set by hand to a running chain, so that the 0 below has to come from this landing.
    g->chain = 4;
    drop(1, {1, 2, 3});
    EXPECT_EQ(g->chain, 0);
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(g->score, 0);
}

TEST_F(GameTest, ASecondStepScoresTwiceTheBase) {
    start(60);
    put(16, {"3323.."});
    // Column 3 then holds 3, 2, 2, 2 from row 13 down to row 16. The three 2s score 3 as step one.
    // The 3 drops to row 16, where 3 3 3 3 has a base of 5 for four jewels and counts double as
    // step two: 10. Together that is 13 points and 7 jewels.
    drop(3, {3, 2, 2}); // 2 2 2 down column 3 clear, then the 3 falls into 3 3 3 3
    rt->advance(1100);  // the last flight
    EXPECT_EQ(steps, (std::vector<std::tuple<int, int, long long>>{{3, 1, 3}, {4, 2, 10}}));
    EXPECT_EQ(g->score, 13);
    EXPECT_EQ(g->clearedCount, 7);
    EXPECT_EQ(g->chain, 2);
    EXPECT_EQ(g->textScore->text(), "00013");
    EXPECT_EQ(g->textZandrix->text(), "00007");
}

TEST_F(GameTest, TheChainGoesOnFromOneClearingLandingToTheNext) {
    start(60);
    put(16, {"11.22."});
    // The 1 completes 1 1 1 on the floor. The 4 and 5 above it fall into column 3 and match
    // nothing, so the landing ends with a chain of 1.
    drop(3, {4, 5, 1});
    // The 2 completes 2 2 2 in columns 4 to 6. Its three jewels have a base of 3, and as the
    // second clear in the chain they score 6, although another landing made it.
    drop(6, {3, 4, 2});
    rt->advance(1100);
    EXPECT_EQ(steps, (std::vector<std::tuple<int, int, long long>>{{3, 1, 3}, {3, 2, 6}}));
    EXPECT_EQ(g->score, 9);
}

TEST_F(GameTest, TheScoreArrivesWithItsFlight) {
    start(60);
    clearARow();
    EXPECT_EQ(g->scorePlus->text->text(), "00003");
    EXPECT_EQ(g->scorePlus->x, g->scorePlus->x1);
    rt->advance(900);
    // The points are not in the score while the number is still on its way from x1 to x2. They are
    // added on arrival, a little over 900 ms after the clear.
    EXPECT_EQ(g->score, 0);
    EXPECT_GT(g->scorePlus->x, g->scorePlus->x1);
    rt->advance(120);
    EXPECT_EQ(g->score, 3);
    EXPECT_EQ(g->scorePlus->x, g->scorePlus->x2);
    EXPECT_EQ(g->textScore->text(), "00003");
    rt->advance(100);
    EXPECT_EQ(count("eat"), 1);
}

// ---- Levels and the special column ----

TEST_F(GameTest, SeventyClearedBringASpecialColumnThatClearsAKindAndRaisesTheLevel) {
    start(60);
    // Three more cleared jewels make 70. The rows below hold three 4s, in columns 2 and 4 of row
    // 16 and column 6 of row 15, which the special column is to clear later.
    g->clearedCount = 67;
    put(15, {".5...4", ".4.4.5"});
    drop(1, {2, 2, 2});
    ASSERT_TRUE(column().getSpecial());
    EXPECT_TRUE(g->levelUpPending);
    // Reaching 70 only makes the level-up due. The level itself rises when the special column has
    // landed and been resolved.
    EXPECT_EQ(g->level, 0);
    // Kind 7 marks the jewels of a special column; ordinary ones use 1 to 6.
    EXPECT_EQ(bot::columnKinds(column()), (std::array<int, 3>{7, 7, 7}));

    bot::setColumnKinds(column(), {7, 7, 7});
    // Column 4 has a 4 on the floor, so that is the kind the special column will rest on.
    moveTo(4);
    g->keyDrop();
    while (g->state != game::State::Resolving)
        rt->step();
    EXPECT_EQ(g->textLevel->text(), "000"); // the level waits for the resolution
    // The special jewels have taken the kind of the jewel beneath them: rows 13 to 15 of column 4
    // now count as 4s.
    EXPECT_EQ(g->grid_view->cell(13, 4).value, 4);
    waitForNext();
    EXPECT_EQ(steps.size(), 2u);
    // Six jewels go at once, the three special ones and the three 4s. Their base of 9 counts
    // double because the landing before also cleared, which gives 18.
    EXPECT_EQ(steps[1], (std::tuple<int, int, long long>{6, 2, 18}));
    for (int r = 1; r <= 16; ++r)
        for (int c = 1; c <= 6; ++c)
            EXPECT_NE(g->grid_view->cell(r, c).value, 4) << r << "," << c;
    EXPECT_EQ(g->level, 1);
    EXPECT_EQ(g->textLevel->text(), "001");
    EXPECT_FALSE(column().getSpecial());
    EXPECT_FALSE(g->levelUpPending);
    EXPECT_EQ(count("soundtrack2"), 1);
    EXPECT_EQ(g->speed, 1 - 0.01);
}

TEST_F(GameTest, ASpecialColumnOnTheFloorClearsOnlyItself) {
    start(60);
    // Already at 70, so the next landing brings the special column even though it clears nothing
    // itself.
    g->clearedCount = 70;
    drop(1, {1, 2, 3});
    ASSERT_TRUE(column().getSpecial());
    moveTo(6);
    g->keyDrop();
    waitForNext();
    // No jewel lies beneath it in column 6, so it has no kind to clear. Its own three jewels go
    // for 3 points, with a chain of 1 because the landing before cleared nothing, and the count
    // rises to 73.
    EXPECT_EQ(steps, (std::vector<std::tuple<int, int, long long>>{{3, 1, 3}}));
    EXPECT_EQ(g->clearedCount, 73);
    EXPECT_EQ(g->grid_view->cell(16, 1).value, 3);
    EXPECT_EQ(g->grid_view->cell(16, 6).value, 0);
    EXPECT_EQ(g->level, 1);
}

TEST_F(GameTest, LevelUpsStepColoursTracksAndSpeed) {
    start(30);
    const auto& A = global.level_color1;
    const auto& C = global.level_color3;
    EXPECT_EQ(g->board->b1->tint, A[0].color());
    EXPECT_EQ(g->city1->tint, C[0].color());

    levelUpOnce(0);
    EXPECT_EQ(g->level, 1);
    // Written as numbers and not read from the colour tables, so a change to the table entries for
    // the second level is noticed too.
    EXPECT_EQ(g->board->b1->tint, engine::Color::rgb255(193, 192, 194));
    EXPECT_EQ(g->city1->tint, engine::Color::rgb255(160, 232, 239));
    EXPECT_EQ(g->city2->tint, engine::Color::rgb255(160, 232, 239));
    EXPECT_EQ(g->cloud->c2->tint, engine::Color::rgb255(128, 127, 129));
    EXPECT_EQ(g->nuthantudo->first->tint, engine::Color::rgb255(193, 192, 194));
    for (int i = 1; i < 7; ++i)
        levelUpOnce(i);
    EXPECT_EQ(g->textLevel->text(), "007");
    levelUpOnce(7);
    // The colours run in a cycle of eight levels: after eight level-ups the index is 1 again and
    // the tints are back at the first entries.
    EXPECT_EQ(g->colorIndex, 1);
    EXPECT_EQ(g->board->b1->tint, A[0].color());
    EXPECT_EQ(g->board->b2->tint, global.level_color2[0].color());
    EXPECT_EQ(g->city1->tint, C[0].color());
    EXPECT_EQ(g->trackIndex, 1);
    // Once at the start of the game and once more when the tracks have come round again.
    EXPECT_EQ(count("soundtrack1"), 2);
    for (int i = 8; i < 10; ++i)
        levelUpOnce(i);
    // Repeated subtraction drifts below the decimal.
    EXPECT_EQ(g->speed, 0.8999999999999999);
    // The drift reaches the game itself: 30 frames times that speed is a hair under 27, and the
    // interval comes out as 26.
    EXPECT_EQ(g->fallFrames(), 26);
    // The stars, the moon and the pause button keep their colours.
    EXPECT_EQ(g->star[0]->tint, engine::Color::rgb255(248, 252, 189));
    EXPECT_EQ(g->moon->tint, engine::Color{});
    EXPECT_EQ(g->btnPause->tint, engine::Color::rgb255(123, 244, 120));
}

// ---- Gestures ----

struct TouchStep {
    int wait; // frames before it
    Phase phase;
    float x, y;
};

// A series of touches on a column that starts in column 3, row 1, and what it must have done to
// that column one frame after the last touch.
struct GestureCase {
    const char* name;
    std::vector<TouchStep> touches;
    bool drops;
    bool cycles;
    int col;
    // Not compared when the gesture drops the column, because it is then already on its way down.
    int row;
};
// Found by GoogleTest through the argument's type, so a failure prints the case's name and not the
// bytes of the struct.
void PrintTo(const GestureCase& c, std::ostream* os) {
    *os << c.name;
}

class GameGestures : public GameTest, public ::testing::WithParamInterface<GestureCase> {};

TEST_P(GameGestures, MoveCycleAndDropByTheRules) {
    start(60);
    bot::setColumnKinds(column(), {1, 2, 3});
    for (const TouchStep& t : GetParam().touches) {
        // The frames pass before the touch is sent, so `wait` is the time since the touch before
        // it.
        rt->run(t.wait);
        rt->injectTouch(t.phase, t.x, t.y);
    }
    rt->step();
    // A drop is seen through isTouch, which is cleared when the column stops taking gestures.
    EXPECT_EQ(!g->isTouch, GetParam().drops);
    EXPECT_EQ(bot::columnKinds(column()) != (std::array<int, 3>{1, 2, 3}), GetParam().cycles);
    EXPECT_EQ(column().col, GetParam().col);
    if (!GetParam().drops) {
        EXPECT_EQ(column().row, GetParam().row);
    }
}

// At 60 frames a second the 24 frames of SlowFlick are 400 ms, too slow for a flick, and the 50
// frames of LongPress still end before the column's first fall step at frame 60. LongDragRight
// crosses the well in three moves of 70 units, each worth one column, so it goes from column 3 to
// column 6.
INSTANTIATE_TEST_SUITE_P(
    Rules, GameGestures,
    ::testing::Values(
        GestureCase{
            "QuickFlickDown", {{0, Phase::Began, 330, 700}, {1, Phase::Ended, 330, 800}}, true, false, 3, 1},
        GestureCase{
            "QuickFlickUp", {{0, Phase::Began, 330, 700}, {1, Phase::Ended, 330, 600}}, true, false, 3, 1},
        GestureCase{
            "SlowFlick", {{0, Phase::Began, 330, 700}, {24, Phase::Ended, 330, 800}}, false, false, 3, 1},
        GestureCase{"FlickAfterASidewaysStep",
                    {{0, Phase::Began, 330, 700}, {1, Phase::Moved, 400, 700}, {1, Phase::Ended, 400, 800}},
                    false,
                    false,
                    4,
                    1},
        GestureCase{"Tap", {{0, Phase::Began, 330, 700}, {1, Phase::Ended, 330, 700}}, false, true, 3, 1},
        GestureCase{
            "LongPress", {{0, Phase::Began, 330, 700}, {50, Phase::Ended, 335, 705}}, false, true, 3, 1},
        GestureCase{"SmallWobble",
                    {{0, Phase::Began, 330, 700}, {1, Phase::Moved, 355, 720}, {1, Phase::Ended, 350, 720}},
                    false,
                    true,
                    3,
                    1},
        GestureCase{"DragThereAndBack",
                    {{0, Phase::Began, 330, 700},
                     {1, Phase::Moved, 400, 700},
                     {1, Phase::Moved, 330, 700},
                     {1, Phase::Ended, 330, 700}},
                    false,
                    false,
                    3,
                    1},
        GestureCase{"LongDragRight",
                    {{0, Phase::Began, 200, 700},
                     {1, Phase::Moved, 270, 700},
                     {1, Phase::Moved, 340, 710},
                     {1, Phase::Moved, 410, 700},
                     {1, Phase::Ended, 410, 700}},
                    false,
                    false,
                    6,
                    1},
        GestureCase{"DownwardDrag",
                    {{0, Phase::Began, 330, 700}, {1, Phase::Moved, 330, 745}, {1, Phase::Ended, 330, 745}},
                    false,
                    false,
                    3,
                    2},
        GestureCase{"UpwardDrag",
                    {{0, Phase::Began, 330, 700}, {1, Phase::Moved, 330, 655}, {1, Phase::Ended, 330, 655}},
                    false,
                    false,
                    3,
                    1},
        // The thresholds at their edges: a step needs more than 60 across or 40 down.
        GestureCase{
            "Sideways60",
            {{0, Phase::Began, 330, 700}, {1, Phase::Moved, 390, 700}, {1, Phase::Cancelled, 390, 700}},
            false,
            false,
            3,
            1},
        GestureCase{
            "Sideways61",
            {{0, Phase::Began, 330, 700}, {1, Phase::Moved, 391, 700}, {1, Phase::Cancelled, 391, 700}},
            false,
            false,
            4,
            1},
        GestureCase{
            "Down40",
            {{0, Phase::Began, 330, 700}, {1, Phase::Moved, 330, 740}, {1, Phase::Cancelled, 330, 740}},
            false,
            false,
            3,
            1},
        GestureCase{
            "Down41",
            {{0, Phase::Began, 330, 700}, {1, Phase::Moved, 330, 741}, {1, Phase::Cancelled, 330, 741}},
            false,
            false,
            3,
            2},
        // A flick needs more than 60 units; a tap lies less than 30 from its press.
        GestureCase{
            "Flick60", {{0, Phase::Began, 330, 700}, {1, Phase::Ended, 330, 760}}, false, false, 3, 1},
        GestureCase{"Flick61", {{0, Phase::Began, 330, 700}, {1, Phase::Ended, 330, 761}}, true, false, 3, 1},
        GestureCase{"Tap29", {{0, Phase::Began, 330, 700}, {1, Phase::Ended, 359, 729}}, false, true, 3, 1},
        GestureCase{
            "Tap30Across", {{0, Phase::Began, 330, 700}, {1, Phase::Ended, 360, 700}}, false, false, 3, 1},
        GestureCase{
            "Tap30Down", {{0, Phase::Began, 330, 700}, {1, Phase::Ended, 330, 730}}, false, false, 3, 1}),
    [](const ::testing::TestParamInfo<GestureCase>& info) { return std::string(info.param.name); });

// At F = 40 a frame is exactly 25 ms, so 14 frames are exactly the flick's 350 ms.
TEST_F(GameTest, AFlickMustBeQuickerThan350Ms) {
    // 13 frames are 325 ms and drop the column. 14 frames reach the limit exactly, and that is
    // already too slow.
    for (auto [frames, drops] : {std::pair{13, true}, std::pair{14, false}}) {
        start(40);
        rt->injectTouch(Phase::Began, 330, 700);
        rt->run(frames);
        rt->injectTouch(Phase::Ended, 330, 800);
        rt->step();
        EXPECT_EQ(!g->isTouch, drops) << frames << " frames";
    }
}

struct IgnoredPressCase {
    const char* name;
    float pressX, pressY; // pressed while the last column drops
    float moveX, moveY;   // a small move once the next one is in play
};
void PrintTo(const IgnoredPressCase& c, std::ostream* os) {
    *os << c.name;
}
class GameIgnoredPress : public GameTest, public ::testing::WithParamInterface<IgnoredPressCase> {};

// A press made while gestures are ignored is still the reference of its finger: a 5-unit wobble
// after the next column appears neither moves nor pushes it, and the release cycles it.
TEST_P(GameIgnoredPress, APressDuringADropIsTheReferenceOfItsMoves) {
    const IgnoredPressCase& c = GetParam();
    start(60);
    tap(100, 200); // an older touch far away
    // Dropped before the press, so the press arrives while the column takes no gestures.
    g->keyDrop();
    rt->injectTouch(Phase::Began, c.pressX, c.pressY);
    rt->step();
    waitForNext();
    // Read after the new column has appeared, since the check at the end is about that column and
    // not the dropped one.
    auto kinds = bot::columnKinds(column());
    int row = column().row;
    rt->injectTouch(Phase::Moved, c.moveX, c.moveY);
    rt->injectTouch(Phase::Ended, c.moveX, c.moveY);
    rt->step();
    EXPECT_EQ(column().col, 3);
    EXPECT_LE(column().row, row + 1); // at most its own fall step
    EXPECT_NE(bot::columnKinds(column()), kinds);
}

// Each move is 5 units from its own press, well inside a tap. Measured from the older touch at
// 100, 200 it would be hundreds of units, far over the 60 across or 40 down of a step.
INSTANTIATE_TEST_SUITE_P(Gestures, GameIgnoredPress,
                         ::testing::Values(IgnoredPressCase{"Sideways", 500, 700, 495, 700},
                                           IgnoredPressCase{"Down", 330, 900, 330, 905}),
                         [](const ::testing::TestParamInfo<IgnoredPressCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(GameTest, ADroppedColumnTakesNoMoreGestures) {
    start(60);
    bot::setColumnKinds(column(), {1, 2, 3});
    rt->injectTouch(Phase::Began, 330, 700);
    rt->step();
    // A flick of 100 units in one frame drops the column. The tap and the keys after it must then
    // leave its kinds and its column number alone.
    rt->injectTouch(Phase::Ended, 330, 800);
    rt->step();
    tap(330, 700);
    g->keyCycle();
    g->keyLeft();
    EXPECT_EQ(bot::columnKinds(column()), (std::array<int, 3>{1, 2, 3}));
    EXPECT_EQ(column().col, 3);
}

TEST_F(GameTest, AHeldDragPushesOneRowPer40Units) {
    start(60);
    rt->injectTouch(Phase::Began, 330, 300);
    for (int i = 1; i <= 5; ++i) {
        rt->step();
        // Each move is 41 units below the one before, just over the 40 of a push, so five moves
        // take the column from row 1 to row 6. The whole drag ends long before the first fall step
        // at frame 60, so no row comes from falling.
        rt->injectTouch(Phase::Moved, 330, 300.f + 41.f * static_cast<float>(i));
    }
    rt->step();
    EXPECT_EQ(column().row, 6);
}

TEST_F(GameTest, APushThatCannotMoveLandsOnTheNextFrame) {
    start(60);
    // The column in play covers rows 1 to 3 of column 3, so this jewel lies directly beneath it.
    put(4, {"..1..."});
    auto first = g->current_tiles_view;
    g->keyPush(); // cannot move: the jewel below
    // The failed push fills up the fall interval, so the next frame takes the fall step at once.
    // The column cannot move from where it started, and its landing there ends the game.
    EXPECT_EQ(g->time, g->fallFrames());
    rt->step();
    EXPECT_EQ(g->state, game::State::Over);
    EXPECT_EQ(g->current_tiles_view, first);
}

struct KeyCase {
    const char* name;
    // A pointer to the member function, so that one test body can press any of the five keys.
    void (game::*key)();
    int col;
    int row;
    bool cycles;
    bool drops;
};
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class GameKeys : public GameTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(GameKeys, KeysActLikeTheGesturesAndOnlyWhenTheyWould) {
    const KeyCase& k = GetParam();
    start(60);
    // Pass 0 has nothing in the way and the key must act. The other passes each put one obstacle
    // in place: a pause, an open dialog, or a column that takes no more gestures.
    for (int blocked = 0; blocked < 4; ++blocked) {
        SCOPED_TRACE(blocked);
        // The key pressed in the pass before may have moved or dropped the column, so each blocked
        // pass starts from a new one.
        if (blocked > 0) restart();
        bot::setColumnKinds(column(), {1, 2, 3});
        if (blocked == 1) global.isPause = true;
        if (blocked == 2) global.isShowPopup = true;
        if (blocked == 3) g->isTouch = false;
        (g.get()->*k.key)();
        bool acts = blocked == 0;
        EXPECT_EQ(column().col, acts ? k.col : 3);
        // No frame has run since the key, so a push shows in row 2 at once, while a drop still
        // shows row 1 and is recognised by downExpress.
        EXPECT_EQ(column().row, acts ? k.row : 1);
        EXPECT_EQ(bot::columnKinds(column()) != (std::array<int, 3>{1, 2, 3}), acts && k.cycles);
        EXPECT_EQ(g->downExpress, acts && k.drops);
    }
}

INSTANTIATE_TEST_SUITE_P(Desktop, GameKeys,
                         ::testing::Values(KeyCase{"Left", &game::keyLeft, 2, 1, false, false},
                                           KeyCase{"Right", &game::keyRight, 4, 1, false, false},
                                           KeyCase{"Cycle", &game::keyCycle, 3, 1, true, false},
                                           KeyCase{"Push", &game::keyPush, 3, 2, false, false},
                                           KeyCase{"Drop", &game::keyDrop, 3, 1, false, true}),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(GameTest, CyclingPlaysChangeOnChannelThree) {
    start(60);
    tap(330, 700);
    EXPECT_EQ(count("change"), 1);
    EXPECT_EQ(playedOn("change"), 3);
}

// ---- The pause button ----

TEST_F(GameTest, ThePauseButtonPressLookFollowsTheFinger) {
    start(60);
    auto& b = *g->btnPause;
    // The button's resting place, 75 units in from the right and bottom edges: 693 and 1205 on the
    // 768 by 1280 screen.
    const float rx = static_cast<float>(_W - 75), ry = static_cast<float>(_H - 75);
    EXPECT_EQ(b.x, rx);
    EXPECT_EQ(b.y, ry);
    rt->injectTouch(Phase::Began, rx, ry);
    rt->step();
    EXPECT_EQ(b.x, rx + 4);
    EXPECT_EQ(b.y, ry + 4);
    EXPECT_FLOAT_EQ(b.xScale, 0.96f);
    // The finger leaves the button without lifting. The button goes back to its resting look but
    // keeps the touch, so coming back on to it shows the pressed look again.
    rt->injectTouch(Phase::Moved, 300, 600);
    rt->step();
    EXPECT_EQ(b.x, rx);
    EXPECT_EQ(b.xScale, 1);
    EXPECT_EQ(column().col, 3); // the drag is the button's, not a gesture
    rt->injectTouch(Phase::Moved, rx + 10, ry);
    rt->step();
    EXPECT_EQ(b.x, rx + 4);
    rt->injectTouch(Phase::Ended, rx + 10, ry);
    rt->step();
    EXPECT_EQ(b.x, rx);
    EXPECT_EQ(b.yScale, 1);
    EXPECT_TRUE(global.isPause);
    EXPECT_TRUE(g->boxPause->isVisible);
    EXPECT_EQ(count("click"), 1);
    EXPECT_EQ(playedOn("click"), 2);
}

TEST_F(GameTest, APressDraggedOffThePauseButtonDoesNothing) {
    start(60);
    auto kinds = bot::columnKinds(column());
    rt->injectTouch(Phase::Began, 693, 1205);
    rt->step();
    rt->injectTouch(Phase::Moved, 693, 900);
    rt->step();
    // The release lies off the button, so it is no click. It is no tap on the well either, because
    // the touch belonged to the button from its press on.
    rt->injectTouch(Phase::Ended, 693, 900);
    rt->step();
    EXPECT_FALSE(global.isPause);
    EXPECT_EQ(count("click"), 0);
    EXPECT_EQ(bot::columnKinds(column()), kinds);
}

// ---- Pause and resume ----

TEST_F(GameTest, PauseStopsTheFallAndTheMusicAndResumeBringsThemBack) {
    start(60);
    // Half of the 60 frames of the first interval. The 300 paused frames must not count towards
    // the rest.
    rt->run(30);
    g->pause();
    EXPECT_TRUE(global.isPause);
    EXPECT_TRUE(global.isShowPopup);
    EXPECT_TRUE(g->boxPause->isVisible);
    EXPECT_FALSE(g->isFallAttached());
    EXPECT_FALSE(rt->mixer().isActive(1));
    rt->run(300);
    EXPECT_EQ(column().row, 1);
    g->resume();
    EXPECT_FALSE(global.isPause);
    EXPECT_FALSE(g->boxPause->isVisible);
    // Once from the start of the game and once from the resume.
    EXPECT_EQ(count("soundtrack1"), 2);
    rt->run(30); // the interval goes on from where it was
    EXPECT_EQ(column().row, 2);
}

TEST_F(GameTest, PauseHoldsTheGameTimersAndResumeLetsThemRunOut) {
    start(60);
    int fired = 0;
    // A timer in gameTimers stands for the game's own: 50 ms pass before the pause, the paused
    // second does not count, and 30 ms twice after the resume make 110, past the 100 it was set
    // to.
    g->gameTimers.put("probe", rt->timers().after(100, [&] { ++fired; }));
    rt->advance(50);
    g->pause();
    rt->advance(1000);
    EXPECT_EQ(fired, 0);
    g->resume();
    rt->advance(30);
    EXPECT_EQ(fired, 0); // 50 ms were left
    rt->advance(30);
    EXPECT_EQ(fired, 1);
}

TEST_F(GameTest, ResumeWithMusicOffPlaysNoMusic) {
    start(60);
    g->pause();
    // Changed behind the open dialog, so resume() has to look at the setting again and not go by
    // what was playing before.
    global.setting.set("isMusic", false);
    g->resume();
    EXPECT_EQ(count("soundtrack1"), 1);
}

TEST_F(GameTest, PausingDuringAClearHoldsItAndResumeFinishesIt) {
    start(60);
    put(16, {"11...."});
    bot::setColumnKinds(column(), {4, 5, 1});
    g->keyDrop();
    // Waits until the timer that ends the clear is pending. A pause can hold that timer, whereas a
    // clear with no pending timer runs on behind the dialog.
    while (!g->grid_view->gridTimers.named.count("completeRemove"))
        rt->step();
    g->pause();
    rt->advance(3000);
    EXPECT_EQ(g->state, game::State::Resolving);
    // The cleared jewels have not been counted yet, which shows that the resolution stands still.
    EXPECT_EQ(g->clearedCount, 0);
    g->resume();
    EXPECT_FALSE(g->isFallAttached()); // the resolution brings the next column itself
    waitForNext();
    EXPECT_EQ(g->clearedCount, 3);
    EXPECT_TRUE(g->isFallAttached());
}

TEST_F(GameTest, PauseAndResumeAtOnceLeaveTheResolutionAsItWas) {
    start(60);
    clearARow();
    rt->run(10);
    g->pause();
    g->resume();
    int frames = waitForNext();
    // A pause and resume with no frame between them must not cut the rest of the clear short. It
    // still takes more than a second, and the column after it steps on its first frame as usual.
    EXPECT_GT(frames, 60);
    EXPECT_EQ(g->clearedCount, 3);
    EXPECT_EQ(g->state, game::State::Falling);
    rt->step();
    EXPECT_EQ(column().row, 2);
}

TEST_F(GameTest, AColumnMadeWhilePausedWaitsForResume) {
    start(60);
    clearARow();
    g->pause(); // the blink has started; no timer is pending, so the clear runs on
    waitForNext();
    EXPECT_EQ(g->clearedCount, 3);
    // The column was made, but its fall is not attached while the pause lasts, so 200 frames leave
    // it in row 1.
    EXPECT_FALSE(g->isFallAttached());
    rt->run(200);
    EXPECT_EQ(column().row, 1);
    g->resume();
    rt->run(120);
    EXPECT_GE(column().row, 2);
}

TEST_F(GameTest, AColumnMadeWhilePausedFallsOnTheFirstFrameAfterResume) {
    start(60);
    clearARow();
    g->pause();
    // The new column appears while the dialog is open. Its immediate first step is saved up for
    // the resume and not lost: row 1 until then, row 2 one frame later.
    waitForNext();
    rt->run(10);
    g->resume();
    EXPECT_EQ(column().row, 1);
    rt->step();
    EXPECT_EQ(column().row, 2);
}

TEST_F(GameTest, ALevelUpWhilePausedChangesTheTrackButStartsItOnlyOnResume) {
    start(60);
    // Set before the landing, so the level-up is settled at the end of this clear, after the pause
    // has begun.
    g->levelUpPending = true;
    clearARow();
    g->pause();
    waitForNext(); // the level-up is resolved behind the dialog
    // The choice of track moves on at once, but the music channel stays silent until resume()
    // starts the new track, once.
    EXPECT_EQ(g->trackIndex, 2);
    EXPECT_EQ(count("soundtrack2"), 0);
    EXPECT_FALSE(rt->mixer().isActive(1));
    g->resume();
    EXPECT_EQ(count("soundtrack2"), 1);
}

TEST_F(GameTest, TheSceneryMovesWhilePaused) {
    start(60);
    g->pause();
    float cloudY = g->cloud->y, cityX = g->city1->x, moonY = g->moon->y, starY = g->star[3]->y;
    rt->step();
    // The scenery moves by a fixed amount a frame and not by elapsed time: 0.3 for the clouds and
    // the skyline, 2 for the moon, and its own speed for a star.
    EXPECT_FLOAT_EQ(g->cloud->y, cloudY + 0.3f);
    EXPECT_FLOAT_EQ(g->city1->x, cityX - 0.3f);
    EXPECT_FLOAT_EQ(g->moon->y, moonY - 2);
    EXPECT_FLOAT_EQ(g->star[3]->y, starY - g->star[3]->speed);
}

// ---- Game over ----

class GameOverTest : public GameTest {
  protected:
    // Column 3 full up to row 4, so the first column lands where it stands.
    void blockColumnThree() {
        // Two kinds in turn, so the stack has no three alike and nothing can clear to make room.
        for (int r = 4; r <= 16; ++r)
            bot::putJewel(*rt, *g->grid_view, r, 3, 5 + r % 2);
    }
};

TEST_F(GameOverTest, AColumnThatCannotMoveEndsTheGameWithTheWall) {
    start(60);
    blockColumnThree();
    g->score = 42;
    // Returns when the game is over, since no further column appears.
    waitForNext();
    EXPECT_EQ(g->state, game::State::Over);
    EXPECT_FALSE(g->isFallAttached());
    EXPECT_FALSE(g->bgtouch->touch);
    EXPECT_EQ(global.TotalScores, 42);
    // The wall covers the visible well: rows 4 to 16 are 13 rows of 6, which makes 78 jewels. The
    // sound counted below is played 13 times.
    EXPECT_EQ(g->grid_view->group_effect->numChildren(), 78u);
    rt->advance(3000);
    EXPECT_FALSE(g->boxGameover->isVisible);
    rt->advance(200);
    EXPECT_TRUE(g->boxGameover->isVisible);
    EXPECT_TRUE(global.isShowPopup);
    EXPECT_EQ(count("gameover"), 13);
    // A finished game takes no gesture and makes no column.
    auto last = g->current_tiles_view;
    tap(330, 700);
    rt->run(200);
    EXPECT_EQ(g->current_tiles_view, last);
}

TEST_F(GameOverTest, PausingDuringTheWallStillEndsInTheDialog) {
    start(60);
    blockColumnThree();
    waitForNext();
    rt->advance(1000);
    g->pause();
    // The wall had run for 1000 ms when the pause began. These 5000 ms do not count, and the 2300
    // after the resume take it past the point where the dialog opens.
    rt->advance(5000);
    EXPECT_FALSE(g->boxGameover->isVisible);
    g->resume();
    EXPECT_FALSE(g->isFallAttached());
    EXPECT_EQ(g->state, game::State::Over);
    rt->advance(2300);
    EXPECT_TRUE(g->boxGameover->isVisible);
}

// A best score in memory and the score of the game that ends. Only a score above the best is
// written to disk; an equal one is not.
struct SaveCase {
    long long best, score;
    bool saves;
};
void PrintTo(const SaveCase& c, std::ostream* os) {
    *os << "best " << c.best << ", score " << c.score;
}

class GameOverSaves : public GameOverTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(GameOverSaves, OnlyABetterScoreIsSaved) {
    start(60);
    // Changes memory alone, so a file that exists after gameover() must have been written by it.
    global.DataGame.set("HighScore", GetParam().best);
    g->score = GetParam().score;
    g->gameover();
    EXPECT_EQ(global.TotalScores, GetParam().score);
    EXPECT_EQ(rt->files().documentExists(global.datagameFile), GetParam().saves);
    EXPECT_EQ(global.highScore(), std::max(GetParam().best, GetParam().score));
    if (GetParam().saves) {
        auto saved = rt->files().readDocument(global.datagameFile);
        ASSERT_TRUE(saved);
        EXPECT_NE(saved->find(std::to_string(GetParam().score)), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Best, GameOverSaves,
                         ::testing::Values(SaveCase{5, 5, false}, SaveCase{5, 6, true}, SaveCase{0, 0, false},
                                           SaveCase{9, 3, false}));

TEST_F(GameOverTest, OnTheWinPhoneTheGameStopsBeforeTheDialog) {
    start(60);
    // A variable shared by the whole test program, so it is cleared again below before the checks.
    // Left set, it would change the tests that follow.
    _Platform_Name = "WinPhone";
    blockColumnThree();
    waitForNext();
    rt->advance(3200);
    _Platform_Name.clear();
    EXPECT_TRUE(g->boxGameover->isVisible);
    float cloudY = g->cloud->y;
    rt->step();
    // Here even the scenery stands still behind the dialog, unlike during a pause.
    EXPECT_EQ(g->cloud->y, cloudY);
}

// ---- The play screen ----

TEST_F(GameTest, ANewGameShowsEmptyHeadersAndTheFirstColours) {
    start(60);
    EXPECT_EQ(global.TotalScores, 0);
    EXPECT_EQ(g->textScore->text(), "00000");
    EXPECT_EQ(g->textZandrix->text(), "00000");
    EXPECT_EQ(g->textLevel->text(), "000");
    EXPECT_EQ(g->cloud->c1->tint, global.level_color1[0].color());
    EXPECT_EQ(g->nuthantudo->second->tint, global.level_color2[0].color());
    EXPECT_EQ(g->city2->tint, global.level_color3[0].color());
    EXPECT_EQ(count("soundtrack1"), 1);
}

TEST_F(GameTest, NumbersArePaddedAndLongerOnesWrittenInFull) {
    start(60);
    // Starts the flight directly, without a clear. Five digits are the least shown, not the most:
    // six are written in full.
    g->scoreFlyIn(123456);
    EXPECT_EQ(g->scorePlus->text->text(), "123456");
    rt->advance(1100);
    EXPECT_EQ(g->textScore->text(), "123456");
    g->scoreFlyIn(7);
    EXPECT_EQ(g->scorePlus->text->text(), "00007");
}

TEST_F(GameTest, TheScreenIsBuiltInItsDrawingOrder) {
    start(60);
    // The children are drawn in list order, so later ones cover earlier ones. The comparison is
    // exact: a new child of the game has to be entered here at its place.
    std::vector<engine::DisplayObject*> expected{g->bgtouch.get(), g->bgcolor.get()};
    for (auto& s : g->star)
        expected.push_back(s.get());
    for (engine::DisplayObject* o : std::initializer_list<engine::DisplayObject*>{
             g->moon.get(), g->cloud.get(), g->city1.get(), g->city2.get(), g->nuthantudo.get(),
             g->bgboard.get(), g->board.get(), g->grid_view.get(), g->groupScore.get(), g->groupZandrix.get(),
             g->groupLevel.get(), g->groupTilesNext.get(), g->scorePlus.get(), g->btnPause.get(),
             g->boxPause.get(), g->boxGameover.get()})
        expected.push_back(o);
    std::vector<engine::DisplayObject*> actual;
    for (const auto& c : g->children())
        actual.push_back(c.get());
    EXPECT_EQ(actual, expected);

    EXPECT_EQ(g->grid_view->x, 330);
    EXPECT_EQ(g->grid_view->y, 514);
    EXPECT_EQ(g->bgboard->width, 564);
    EXPECT_EQ(g->bgboard->height, 1214);
    // That is 514 + 138 + 6 = 658.
    EXPECT_EQ(g->bgboard->y, 514 + 92 * 1.5f + 6);
    EXPECT_FLOAT_EQ(g->bgboard->alpha, 0.6f);
    EXPECT_EQ(g->bgtouch->alpha, 0);
    // The touch area has an alpha of 0 and takes touches only because of this flag. Without it no
    // gesture would reach the game.
    EXPECT_TRUE(g->bgtouch->takesTouchesWhenHidden);
    EXPECT_EQ(g->scorePlus->x, 838);
    EXPECT_EQ(g->scorePlus->y, 126);
    EXPECT_EQ(g->scorePlus->x1, 330);
    EXPECT_EQ(g->city2->x, 1683);
    EXPECT_EQ(g->city1->contentBounds().yMax, 1280);
    EXPECT_EQ(g->nuthantudo->first->contentBounds().xMax, 768);
    EXPECT_EQ(g->nuthantudo->first->contentBounds().yMax, 1280);
    EXPECT_EQ(g->cloud->x, 0);
    EXPECT_EQ(g->cloud->y, 30);
    EXPECT_EQ(g->cloud->c2->y, g->cloud->c1->y - 5);
    EXPECT_EQ(g->moon->x, 768 - 110);
    // The next preview hangs from y 400 and shows the next column's kinds.
    EXPECT_NEAR(g->groupTilesNext->contentBounds().yMin, 400, 0.01);
    // The middle of the preview's left and right edges, in line with the headers, which also stand
    // at x 693.
    EXPECT_NEAR((g->groupTilesNext->contentBounds().xMin + g->groupTilesNext->contentBounds().xMax) / 2, 693,
                0.01);
    for (const auto& h : {g->groupScore, g->groupZandrix, g->groupLevel}) {
        EXPECT_EQ(h->number->y - h->label->y, 35);
        EXPECT_EQ(h->x, 693);
    }
    EXPECT_EQ(g->groupScore->y, 50);
    EXPECT_EQ(g->groupZandrix->y, 150);
    EXPECT_EQ(g->groupLevel->y, 250);
}

TEST_F(GameTest, TheNextColumnComesFromThePreview) {
    start(60);
    // Copied before the landing, because the preview then moves on to the column after. The
    // entries used are 1 to 3; index 0 is not a jewel.
    auto kinds = g->tiles_next->arrStatus;
    drop(1, {1, 2, 3});
    EXPECT_EQ(bot::columnKinds(column()), (std::array<int, 3>{kinds[1], kinds[2], kinds[3]}));
    EXPECT_EQ(g->tiles_next->parent(), g->groupTilesNext.get());
    // The old preview has been taken away and not just covered by the new one.
    EXPECT_EQ(g->groupTilesNext->numChildren(), 1u);
}

TEST_F(GameTest, StopDetachesEverything) {
    start(60);
    // Stopping right after a clear has scored leaves the most to cancel: a resolution under way
    // and points still in flight.
    clearARow();
    g->stop();
    EXPECT_FALSE(g->bgtouch->touch);
    EXPECT_FALSE(g->isFallAttached());
    EXPECT_EQ(g->gameTimers.size(), 0u);
    float cloudY = g->cloud->y;
    rt->advance(3000);
    EXPECT_EQ(g->cloud->y, cloudY);
    EXPECT_EQ(g->score, 0); // the flight was cancelled
    EXPECT_EQ(g->state, game::State::Resolving);
}

// ---- Scenery ----

TEST_F(GameTest, TheSkylineWrapsAndTheMoonRisesAgain) {
    start(60);
    // Both are placed one step before their limit: the skyline passes -1683 with its 0.3 a frame,
    // and the moon goes from -62 to -64 and comes back at the bottom edge.
    g->city1->x = -1683 + 0.2f;
    g->moon->y = -62;
    rt->step();
    EXPECT_EQ(g->city1->x, g->city1->xD);
    EXPECT_EQ(g->moon->y, 1280);
}

TEST_F(GameTest, TheCloudsBobBetween30And100) {
    start(60);
    float lo = 1e9, hi = -1e9;
    // At 0.3 a frame the way from 30 to 100 takes about 234 frames, so 600 frames hold at least
    // one full trip up and down. The tolerance of 0.31 allows for one step past either end.
    for (int i = 0; i < 600; ++i) {
        rt->step();
        lo = std::min(lo, g->cloud->y);
        hi = std::max(hi, g->cloud->y);
    }
    EXPECT_NEAR(lo, 30, 0.31);
    EXPECT_NEAR(hi, 100, 0.31);
}

TEST_F(GameTest, StarsRiseAndVanishForThreeFrames) {
    start(60);
    // The start values are random, so they are checked against their ranges. Equal scales keep a
    // star's proportions.
    for (auto& s : g->star) {
        EXPECT_GE(s->x, 50);
        EXPECT_LE(s->x, 768 - 50);
        EXPECT_GE(s->delay, 5);
        EXPECT_LE(s->delay, 20);
        EXPECT_EQ(s->y1, 1280);
        EXPECT_EQ(s->xScale, s->yScale);
    }
    // Dark for three frames, a little longer when the frame counter goes back to 0 meanwhile.
    std::vector<int> dark(10, 0);
    int blinks = 0, threes = 0;
    for (int f = 0; f < 1200; ++f) {
        rt->step();
        for (size_t i = 0; i < 10; ++i) {
            if (g->star[i]->alpha == 0) {
                ++dark[i];
            } else if (dark[i] > 0) {
                EXPECT_GE(dark[i], 3) << "star " << i;
                EXPECT_LE(dark[i], 6) << "star " << i;
                ++blinks;
                threes += dark[i] == 3;
                dark[i] = 0;
            }
            // A star may pass its upper limit y2 by part of a step before it goes back down.
            EXPECT_GE(g->star[i]->y, g->star[i]->y2 - 2.4f);
        }
    }
    EXPECT_GT(blinks, 10 * 30);
    // In whole numbers, more than 80 percent of the blinks must last exactly three frames, so the
    // longer ones stay the exception.
    EXPECT_GT(threes, blinks * 8 / 10);
}

} // namespace
