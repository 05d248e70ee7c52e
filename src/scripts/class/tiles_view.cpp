/*
 * Carries a column of three tiles across the grid and hands it over to the cells at the end.
 * newNext draws the kinds and create copies them into sprites in the grid's tile layer. The checks
 * and shifts work on row and col alone, so a bare shift shows only after setPosition. Until
 * setValueToGrid runs, the column's tiles are not in the cells and cannot block its own moves;
 * afterwards its positions are empty and the loops skip them.
 */
#include "tiles_view.h"

#include "global.h"
#include "grid_view.h"
#include "image_object.h"

#include <climits>
#include <cstdint>
#include <utility>

namespace {

constexpr int kTileWidth = Global::WIDTH_CELL;
constexpr int kTileHeight = Global::HEIGHT_TILE;

std::vector<engine::SpriteSequence> tileSequences() {
    return {{"anim", global.ARRAY_TILES, 400, 2}, {"special", {Global::TILES_SPECIAL}, 0, 1}};
}

float alphaOfRow(int row) {
    return row > Global::MAX_TILES_ROW ? 1.f : 0.f;
}

} // namespace

tile_sprite::tile_sprite(engine::Runtime& rt, int kind)
    : engine::Sprite(rt, image_object::sheet_tiles, tileSequences()) {
    value = kind;
    width = kTileWidth;
    height = kTileHeight;
}

void tile_sprite::showKind(int kind, bool special) {
    if (special) {
        setSequence("special");
        // The special sequence holds a single frame, so the position is 1 whatever number the kind
        // has.
        setFrame(1);
    } else {
        setSequence("anim");
        setFrame(kind);
    }
}

void tiles_view::reseed(engine::Runtime& rt) {
    // The clock alone would repeat the draws of an earlier reseed in the same frame (the first
    // preview and the one made when play starts), so the old stream is carried into the seed.
    auto carry = static_cast<uint32_t>(rt.random().range(0, INT_MAX));
    // The multiplier is odd, so modulo 2^32 two different carries never give the same product.
    // With the same clock value they therefore still give different seeds.
    rt.random().seed(static_cast<uint32_t>(rt.now()) ^ (carry * 2654435761u));
}

std::shared_ptr<tiles_view> tiles_view::create(engine::Runtime& rt, std::shared_ptr<grid_view> grid,
                                               const std::shared_ptr<Next>& next, bool special) {
    auto column = std::make_shared<tiles_view>(rt, std::move(grid));
    for (int p = 3; p >= 1; --p) {
        // Special wins over the preview; with neither, each tile gets kind 1.
        int kind = special ? Global::TILES_SPECIAL : next ? next->arrStatus[static_cast<size_t>(p)] : 1;
        auto tile = std::make_shared<tile_sprite>(rt, kind);
        tile->showKind(kind, special);
        column->grid_->group_tiles->insert(tile);
        column->tiles[static_cast<size_t>(p)] = tile;
    }
    if (special) column->isSpecial = true;
    column->setPosition();
    return column;
}

std::shared_ptr<tiles_view::Next> tiles_view::newNext(engine::Runtime& rt) {
    reseed(rt);
    auto next = std::make_shared<Next>();
    for (int p = 3; p >= 1; --p) {
        int kind = rt.random().range(1, static_cast<int>(global.ARRAY_TILES.size()));
        next->arrStatus[static_cast<size_t>(p)] = kind;
        // Here the kind is a frame of the sheet, while showKind uses it as a position within
        // "anim". Both show the same jewel only while ARRAY_TILES counts up from 1.
        auto picture =
            next->add(engine::make<engine::Image>(image_object::sheet_tiles, kind, kTileWidth, kTileHeight));
        picture->setPosition(0, static_cast<float>(Global::HEIGHT_CELL * (p - 1)));
    }
    return next;
}

// One blocked tile blocks the whole column, so the first failure decides. A column without tiles
// has nothing to block it and gives 1.
int tiles_view::check(Side side) const {
    for (int p = 1; p <= m; ++p) {
        if (!tiles[static_cast<size_t>(p)]) continue;
        for (int j = 1; j <= n; ++j) {
            // Positions and cells count from 1: with row 1 and col 3, positions 1 to 3 stand in
            // rows 1 to 3 of column 3.
            int r = rowOf(p), c = col - 1 + j;
            if (!grid_->isInside(r, c)) return 0;
            switch (side) {
            case Side::Left:
                // The edge test comes first, so that no cell outside the grid is asked for.
                if (c <= 1 || grid_->cell(r, c - 1).value != 0) return 0;
                break;
            case Side::Right:
                if (c >= grid_->max_col || grid_->cell(r, c + 1).value != 0) return 0;
                break;
            case Side::Down:
                if (r >= grid_->max_row || grid_->cell(r + 1, c).value != 0) return 0;
                break;
            }
        }
    }
    return 1;
}

int tiles_view::checkLeft() const {
    return check(Side::Left);
}
int tiles_view::checkRight() const {
    return check(Side::Right);
}
int tiles_view::checkDown() const {
    return check(Side::Down);
}

int tiles_view::shiftLeft() {
    if (checkLeft() != 1) return 0;
    col -= 1;
    return 1;
}

int tiles_view::shiftRight() {
    if (checkRight() != 1) return 0;
    col += 1;
    return 1;
}

int tiles_view::shiftDown() {
    if (checkDown() != 1) return 0;
    row += 1;
    return 1;
}

void tiles_view::moveLeft() {
    if (shiftLeft() == 1) setPosition();
}

void tiles_view::moveRight() {
    if (shiftRight() == 1) setPosition();
}

bool tiles_view::moveDown() {
    if (shiftDown() != 1) return false;
    setPosition();
    return true;
}

void tiles_view::setPosition() {
    for (int p = m; p >= 1; --p) {
        auto& tile = tiles[static_cast<size_t>(p)];
        if (!tile) continue;
        int r = rowOf(p);
        tile->setPosition(grid_->cell(r, col).x, grid_->tileY(r));
        tile->alpha = alphaOfRow(r);
    }
}

void tiles_view::setValueToGrid() {
    for (int p = m; p >= 1; --p) {
        auto& tile = tiles[static_cast<size_t>(p)];
        if (!tile) continue;
        auto& c = grid_->cell(rowOf(p), col);
        // A column made over occupied cells lands where it stands and takes them; the jewels it
        // covers would otherwise stay drawn in no cell.
        if (c.tiles && c.tiles != tile) c.tiles->removeFromParent();
        // check takes a value other than 0 as an occupied cell, so a kind must not be 0.
        c.value = tile->value;
        c.tiles = tile;
        tile->row = c.row;
        tile->col = c.col;
        // tile is a reference to the column's own slot, so this comes after its last use and
        // leaves the cell as the holder. A second call finds nothing to hand over.
        tile.reset();
    }
}

void tiles_view::setTypeTiles(int kind) {
    for (int p = 1; p <= m; ++p) {
        auto& tile = tiles[static_cast<size_t>(p)];
        if (!tile) continue;
        tile->value = kind;
        // In a special column only the value changes; the picture stays that of the special tile.
        tile->showKind(kind, getSpecial());
    }
}

// Two swaps of neighbours carry the bottom tile up: a, b, c becomes a, c, b at p = 3 and c, a, b
// at p = 2.
void tiles_view::change() {
    for (int p = m; p >= 2; --p) {
        auto& lower = tiles[static_cast<size_t>(p)];
        auto& upper = tiles[static_cast<size_t>(p - 1)];
        if (!lower || !upper) continue;
        std::swap(lower, upper);
        // The slots have been exchanged but the sprites still stand in their old places; trading y
        // moves them without asking the grid, and x is the same for both.
        std::swap(lower->y, upper->y);
        // Tiles are taller than the cells they stand in and overlap a little. Bringing the lower
        // one forward first leaves each tile drawn over the one beneath it.
        lower->moveToFront();
        upper->moveToFront();
        // Visibility belongs to the row, not the tile, so a swap across the edge of the spawn zone
        // must set it again.
        lower->alpha = alphaOfRow(rowOf(p));
        upper->alpha = alphaOfRow(rowOf(p - 1));
    }
}
