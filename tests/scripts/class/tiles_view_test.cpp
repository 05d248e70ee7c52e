/*
 * Checks a falling column of three jewels against the grid it falls in: where it starts, what
 * stops it, how its jewels cycle and how they pass to the grid. The fixture gives each test its
 * own runtime and grid, and make() builds a column of chosen kinds by way of a preview. While the
 * column falls, its sprites are in the grid's tile layer but in no cell; grid->setValue(c) writes
 * them into the cells and leaves the column without them. Positions in tiles and arrStatus count
 * from 1 at the top, whereas the three-element arrays of kinds and alphas count from 0.
 */
#include "tiles_view.h"

#include "global.h"
#include "grid_view.h"
#include "support/bot.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <array>

namespace {

class ColumnTest : public ::testing::Test {
  protected:
    ColumnTest() { rt->sceneLayer().insert(grid); }

    std::shared_ptr<tiles_view> make(std::array<int, 3> kinds = {1, 2, 3}, bool special = false) {
        auto next = tiles_view::newNext(*rt);
        // The preview draws its kinds at random, so they are overwritten before the column reads
        // them. Position p in the preview takes element p - 1 of kinds.
        for (int p = 1; p <= 3; ++p)
            next->arrStatus[static_cast<size_t>(p)] = kinds[static_cast<size_t>(p - 1)];
        return tiles_view::create(*rt, grid, next, special);
    }
    std::array<float, 3> alphas(const tiles_view& c) const {
        return {c.tiles[1]->alpha, c.tiles[2]->alpha, c.tiles[3]->alpha};
    }

    // rt must be declared before grid: members are initialised in this order and grid is created
    // from *rt. They are destroyed in reverse, so this fixture lets go of the grid while the
    // runtime still exists.
    std::unique_ptr<engine::Runtime> rt = harness::gameRuntime();
    std::shared_ptr<grid_view> grid = grid_view::create(*rt);
};

TEST_F(ColumnTest, ANewColumnStandsHiddenAtTheTopOfColumnThree) {
    auto c = make({4, 5, 6});
    EXPECT_EQ(c->row, 1);
    EXPECT_EQ(c->col, 3);
    EXPECT_FALSE(c->getSpecial());
    EXPECT_EQ(bot::columnKinds(*c), (std::array<int, 3>{4, 5, 6}));
    // Rows 1 to 3 are the spawn zone, where jewels are fully transparent; they show from row 4 on.
    EXPECT_EQ(alphas(*c), (std::array<float, 3>{0, 0, 0}));
    for (int p = 1; p <= 3; ++p) {
        EXPECT_EQ(c->tiles[static_cast<size_t>(p)]->parent(), grid->group_tiles.get());
        // A sprite shares its cell's x but sits 3 units below the cell's y.
        EXPECT_EQ(c->tiles[static_cast<size_t>(p)]->x, grid->cell(p, 3).x);
        EXPECT_EQ(c->tiles[static_cast<size_t>(p)]->y, grid->cell(p, 3).y + 3);
        // The kinds 4, 5 and 6 are 3 + p for positions 1 to 3, and an ordinary jewel's frame
        // equals its kind.
        EXPECT_EQ(c->tiles[static_cast<size_t>(p)]->sheetFrame(), 3 + p);
    }
    // The cells stay empty: a falling column is not in the grid.
    EXPECT_EQ(grid->cell(3, 3).value, 0);
}

TEST_F(ColumnTest, OneStepDownShowsTheBottomJewelOnly) {
    auto c = make();
    // moveDown returns whether the column moved, which the loops below rely on to find where it
    // rests. This step leads to rows 2 to 4.
    EXPECT_TRUE(c->moveDown());
    EXPECT_EQ(c->row, 2);
    EXPECT_EQ(alphas(*c), (std::array<float, 3>{0, 0, 1}));
    EXPECT_EQ(c->tiles[3]->y, grid->cell(4, 3).y + 3);
}

TEST_F(ColumnTest, SideWallsStopTheColumn) {
    auto c = make();
    c->moveLeft();
    c->moveLeft();
    EXPECT_EQ(c->col, 1);
    EXPECT_EQ(c->checkLeft(), 0);
    // Two moves have led from column 3 to column 1, so this third one meets the wall and must
    // change nothing.
    c->moveLeft();
    EXPECT_EQ(c->col, 1);
    // Five moves lead from column 1 to column 6; the sixth meets the right wall.
    for (int i = 0; i < 6; ++i)
        c->moveRight();
    EXPECT_EQ(c->col, 6);
    EXPECT_EQ(c->checkRight(), 0);
    EXPECT_EQ(c->tiles[1]->x, grid->cell(1, 6).x);
}

struct BlockCase {
    int rowOffset; // which of the column's three rows the jewel is beside
    int col;       // the jewel's column, beside column 3
};
// GoogleTest finds this by the type of its argument, so it must stay in the same namespace as
// BlockCase. Failures then name the row and column instead of listing raw bytes.
void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << "row +" << c.rowOffset << ", column " << c.col;
}

// Adds a BlockCase to the fixture, so each case runs on a fresh grid.
class ColumnBlocked : public ColumnTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(ColumnBlocked, AJewelBesideAnyOfItsRowsStopsTheMove) {
    auto c = make();
    for (int i = 0; i < 5; ++i)
        c->moveDown(); // rows 6 to 8
    // The column's top is in row 6 here, so offsets 0, 1 and 2 put the jewel in rows 6, 7 and 8.
    bot::putJewel(*rt, *grid, c->row + GetParam().rowOffset, GetParam().col, 5);
    if (GetParam().col < 3) {
        EXPECT_EQ(c->shiftLeft(), 0);
        c->moveLeft();
        // A jewel blocks its own side alone: the check towards the other side must still give 1.
        EXPECT_EQ(c->checkRight(), 1);
    } else {
        EXPECT_EQ(c->shiftRight(), 0);
        c->moveRight();
        EXPECT_EQ(c->checkLeft(), 1);
    }
    EXPECT_EQ(c->col, 3);
}

INSTANTIATE_TEST_SUITE_P(Rows, ColumnBlocked,
                         ::testing::Values(BlockCase{0, 2}, BlockCase{1, 2}, BlockCase{2, 2}, BlockCase{0, 4},
                                           BlockCase{1, 4}, BlockCase{2, 4}));

TEST_F(ColumnTest, TheColumnRestsOnTheFloorAndOnJewels) {
    auto c = make();
    while (c->moveDown()) {
    }
    // row is that of the top jewel, so 14 puts the bottom one in row 16, the last of the grid.
    EXPECT_EQ(c->row, 14);
    EXPECT_EQ(c->checkDown(), 0);
    EXPECT_EQ(c->shiftDown(), 0);

    auto d = make();
    d->moveRight();
    bot::putJewel(*rt, *grid, 9, 4, 1);
    while (d->moveDown()) {
    }
    // The jewel in row 9 stops the bottom one, position 3, in row 8, which leaves the top one in
    // row 6.
    EXPECT_EQ(d->rowOf(3), 8);
}

TEST_F(ColumnTest, CyclingMovesTheBottomJewelToTheTop) {
    auto c = make({1, 2, 3});
    auto bottom = c->tiles[3];
    c->change();
    EXPECT_EQ(bot::columnKinds(*c), (std::array<int, 3>{3, 1, 2}));
    // The sprite itself goes round, not just its value: the same object is now at position 1 and
    // has moved up to row 1.
    EXPECT_EQ(c->tiles[1], bottom);
    EXPECT_EQ(bottom->y, grid->cell(1, 3).y + 3);
    // With the call above these make three, a full round that brings back the first order.
    c->change();
    c->change();
    EXPECT_EQ(bot::columnKinds(*c), (std::array<int, 3>{1, 2, 3}));
    EXPECT_EQ(c->row, 1);
    EXPECT_EQ(c->col, 3);
}

TEST_F(ColumnTest, CyclingKeepsTheSpawnZoneTransparent) {
    auto c = make({1, 2, 3});
    c->moveDown(); // rows 2 to 4: only the bottom one shows
    c->change();
    // 1, 2, 3 has become 3, 1, 2. The 2 now stands in row 4 and must show, while the 3 that was
    // visible has gone up to row 2 and must hide.
    EXPECT_EQ(alphas(*c), (std::array<float, 3>{0, 0, 1}));
    EXPECT_EQ(c->tiles[3]->value, 2);
    EXPECT_EQ(c->tiles[3]->y, grid->cell(4, 3).y + 3);
}

TEST_F(ColumnTest, CyclingBringsTheJewelsToTheFrontOfTheirLayer) {
    auto c = make({1, 2, 3});
    // This jewel joins the layer after the column, so the column's top jewel has to be brought
    // forward by the change to be the last child, the one in front.
    bot::putJewel(*rt, *grid, 16, 1, 4);
    c->change();
    const auto& kids = grid->group_tiles->children();
    EXPECT_EQ(kids.back(), c->tiles[1]);
}

TEST_F(ColumnTest, WritingIntoTheGridHandsTheSpritesOver) {
    auto c = make({4, 5, 6});
    while (c->moveDown()) {
    }
    // Copied first, because setValue clears the column's own pointers and the cells are compared
    // with the sprites it had.
    auto sprites = c->tiles;
    grid->setValue(c);
    for (int p = 1; p <= 3; ++p) {
        // The column rests in rows 14 to 16, so position p belongs to row 13 + p.
        const auto& cell = grid->cell(13 + p, 3);
        EXPECT_EQ(cell.value, 3 + p);
        EXPECT_EQ(cell.tiles, sprites[static_cast<size_t>(p)]);
        EXPECT_EQ(cell.tiles->row, 13 + p);
        EXPECT_EQ(cell.tiles->col, 3);
        EXPECT_EQ(c->tiles[static_cast<size_t>(p)], nullptr);
    }
    // A null column is accepted; the test asks no more than that the call returns.
    grid->setValue(nullptr);
}

TEST_F(ColumnTest, AColumnMadeOverJewelsTakesTheirCellsWhenItLands) {
    // The third character is column 3, so rows 2, 3 and 4 there hold 5, 6 and 5. The new column
    // stands in rows 1 to 3, over the first two of them, and the third keeps it from falling.
    bot::putRows(*rt, *grid, 2, {"..5...", "..6...", "..5..."});
    auto covered = grid->cell(2, 3).tiles;
    auto c = make({1, 2, 3});
    EXPECT_EQ(c->checkDown(), 0);
    grid->setValue(c);
    // Rows 2 and 3 take the column's 2 and 3 in place of the 5 and the 6, while row 4 keeps its 5.
    EXPECT_EQ(grid->cell(2, 3).value, 2);
    EXPECT_EQ(grid->cell(3, 3).value, 3);
    EXPECT_EQ(grid->cell(4, 3).value, 5);
    EXPECT_TRUE(covered->isRemoved());
    // Three sprites from the column and the jewel left in row 4 make four; the two covered ones
    // have gone from the layer.
    EXPECT_EQ(grid->group_tiles->numChildren(), 4u);
}

TEST_F(ColumnTest, ASpecialColumnShowsTheSpecialTileUntilItTakesAKind) {
    auto c = make({1, 2, 3}, true);
    EXPECT_TRUE(c->getSpecial());
    // The preview's 1, 2 and 3 are passed over: a special column holds 7 in all three places.
    EXPECT_EQ(bot::columnKinds(*c), (std::array<int, 3>{7, 7, 7}));
    EXPECT_EQ(c->tiles[2]->sequence(), "special");
    EXPECT_EQ(c->tiles[2]->sheetFrame(), 7);
    c->setSpecial(1); // not a true or false value
    c->setSpecial("no");
    EXPECT_TRUE(c->getSpecial());
    c->setSpecial(false);
    // Gives all three jewels the one kind. After this and the call above, the tiles are back on
    // the ordinary sequence, with the frame equal to the kind.
    c->setTypeTiles(4);
    EXPECT_FALSE(c->getSpecial());
    EXPECT_EQ(bot::columnKinds(*c), (std::array<int, 3>{4, 4, 4}));
    EXPECT_EQ(c->tiles[2]->sequence(), "anim");
    EXPECT_EQ(c->tiles[2]->sheetFrame(), 4);
}

TEST_F(ColumnTest, TheNextPreviewShowsItsKindsTopToBottom) {
    auto next = tiles_view::newNext(*rt);
    ASSERT_EQ(next->numChildren(), 3u);
    std::array<float, 4> ys{};
    for (const auto& child : next->children()) {
        auto* picture = static_cast<engine::Image*>(child.get());
        // The pictures stand 92 apart from y = 0, so 0, 92 and 184 give positions 1, 2 and 3,
        // whatever order the children come in.
        int p = static_cast<int>(picture->y / 92) + 1;
        ys[static_cast<size_t>(p)] = picture->y;
        EXPECT_EQ(picture->frame, next->arrStatus[static_cast<size_t>(p)]);
        EXPECT_EQ(picture->width, 92);
        EXPECT_EQ(picture->height, 98);
        EXPECT_GE(next->arrStatus[static_cast<size_t>(p)], 1);
        EXPECT_LE(next->arrStatus[static_cast<size_t>(p)], 6);
    }
    // Slot 0 is unused and stays 0. Had no picture stood at position 2 or 3, its slot would still
    // be 0 as well.
    EXPECT_EQ(ys, (std::array<float, 4>{0, 0, 92, 184}));
    auto c = tiles_view::create(*rt, grid, next, false);
    EXPECT_EQ(c->tiles[1]->value, next->arrStatus[1]);
}

TEST_F(ColumnTest, PreviewsMadeInOneFrameDiffer) {
    // Reseeding from the clock twice in one frame must not repeat the draws.
    int same = 0;
    for (int i = 0; i < 20; ++i) {
        auto a = tiles_view::newNext(*rt), b = tiles_view::newNext(*rt);
        // Two random draws may match by chance, about once in 216 if the six kinds are equally
        // likely, so up to two matches in the 20 pairs are allowed.
        if (a->arrStatus == b->arrStatus) ++same;
    }
    EXPECT_LT(same, 3);
}

} // namespace
