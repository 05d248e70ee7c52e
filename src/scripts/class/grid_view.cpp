/*
 * Clears runs of equal jewels, packs the columns and searches again until a pass finds nothing.
 * The chain is driven by callbacks, not a loop: Eat hands its list to resolveStep, removeMulti
 * plays the two animations, move packs the cells, and Eat is called again one step deeper.
 * explosionByTiles joins the same path with a list picked by value. A cell's value, which the
 * rules read, and its sprite, which is drawn, have to change together. The waits between stages
 * and the end of the game-over wall sit in gridTimers, where pause and resume reach them.
 */
#include "grid_view.h"

#include "Function.h"
#include "effect.h"
#include "global.h"
#include "image_object.h"

#include <Bound.h>

#include <algorithm>
#include <array>

namespace {

constexpr double kRemoveStepMs = 2;
constexpr double kWallStepMs = 40;

// The row and column step of one direction. Rows grow downwards, so {-1, 1} climbs to the right.
struct Direction {
    int dr, dc;
};
// Vertical, horizontal, top-left to bottom-right, bottom-left to top-right: the first that holds
// a run of three gives a cell's line.
constexpr std::array<Direction, 4> kDirections{{{1, 0}, {0, 1}, {1, 1}, {-1, 1}}};

// Rows up to MAX_TILES_ROW lie above the visible part of the well, so tiles there are kept but not
// seen.
float alphaOfRow(int row) {
    return row > Global::MAX_TILES_ROW ? 1.f : 0.f;
}

} // namespace

std::shared_ptr<grid_view> grid_view::create(engine::Runtime& rt) {
    return std::make_shared<grid_view>(rt);
}

grid_view::grid_view(engine::Runtime& rt)
    : max_row(Global::MAX_ROW), max_col(Global::MAX_COL), width_cell(Global::WIDTH_CELL),
      height_cell(Global::HEIGHT_CELL), rt_(rt) {
    // One extra row and column let the code use the 1-based numbers directly as indices.
    cells.assign(static_cast<size_t>(max_row + 1), std::vector<Cell>(static_cast<size_t>(max_col + 1)));
    effectTiles.assign(static_cast<size_t>(max_row + 1),
                       std::vector<std::shared_ptr<WallTile>>(static_cast<size_t>(max_col + 1)));
    // The grid's origin is the centre of the 16 x 6 block.
    for (int r = 1; r <= max_row; ++r) {
        for (int c = 1; c <= max_col; ++c) {
            Cell& cl = cell(r, c);
            cl.row = r;
            cl.col = c;
            // With 6 columns the middle is 3.5, so column 1 lies 2.5 cell widths left of the
            // origin and column 6 lies 2.5 to the right. Rows work alike around 8.5.
            cl.x = static_cast<float>(width_cell * (c - (max_col / 2.0 + 0.5)));
            cl.y = static_cast<float>(height_cell * (r - (max_row / 2.0 + 0.5)));
        }
    }
    group_tiles = add(engine::make<engine::Group>());
    group_effect = add(engine::make<engine::Group>());
}

// Needs a grid already owned by a shared_ptr, so it cannot be used in the constructor; create
// provides that ownership.
std::weak_ptr<grid_view> grid_view::weakSelf() {
    return std::static_pointer_cast<grid_view>(shared_from_this());
}

void grid_view::setValue(const std::shared_ptr<tiles_view>& column) {
    if (column) column->setValueToGrid();
}

// Counts equal neighbours both ways from the cell and returns the first direction that is long
// enough. For equal jewels in rows 14 to 16, row 15 gets back 1 and ahead 1, which makes 3 with
// itself. The cell must not be empty, since zeros would match each other too. The bounds test in
// same has to come before the cell is read.
void grid_view::lineThrough(int row, int col, CellList& out) const {
    out.clear();
    int v = cell(row, col).value;
    auto same = [&](int r, int c) { return isInside(r, c) && cell(r, c).value == v; };
    for (const Direction& d : kDirections) {
        int back = 0, ahead = 0;
        while (same(row - (back + 1) * d.dr, col - (back + 1) * d.dc))
            ++back;
        while (same(row + (ahead + 1) * d.dr, col + (ahead + 1) * d.dc))
            ++ahead;
        if (1 + back + ahead < Global::MIN_TILES_EAT) continue;
        out.emplace_back(row, col);
        for (int k = 1; k <= back; ++k)
            out.emplace_back(row - k * d.dr, col - k * d.dc);
        for (int k = 1; k <= ahead; ++k)
            out.emplace_back(row + k * d.dr, col + k * d.dc);
        return;
    }
}

grid_view::CellList grid_view::findLines() const {
    CellList list, line;
    line.reserve(static_cast<size_t>(std::max(max_row, max_col)));
    // Neighbouring cells report the same line and crossing lines share a cell, so each cell is
    // marked when first listed. Two runs of three that cross give 5 entries, not 6, and the counts
    // passed to the callbacks rely on this. Taking one line per cell loses nothing, because every
    // cell of the other run reports a line containing itself.
    std::array<std::array<bool, Global::MAX_COL + 1>, Global::MAX_ROW + 1> taken{};
    for (int r = 1; r <= max_row; ++r) {
        for (int c = 1; c <= max_col; ++c) {
            if (cell(r, c).value == 0) continue;
            lineThrough(r, c, line);
            for (auto [lr, lc] : line) {
                bool& flag = taken[static_cast<size_t>(lr)][static_cast<size_t>(lc)];
                if (flag) continue;
                flag = true;
                list.emplace_back(lr, lc);
            }
        }
    }
    return list;
}

void grid_view::Eat(Count onDone, Count onFound, Count onRemoved, std::optional<int> depth) {
    // The number equals the steps already cleared. A first search that finds nothing reports 0;
    // one that clears once searches again with depth 0, gets 1 and reports 1.
    int number = depth ? *depth + 1 : 0;
    CellList list = findLines();
    if (list.empty()) {
        if (onDone) onDone(number);
        return;
    }
    resolveStep(list, number, std::move(onDone), std::move(onFound), std::move(onRemoved));
}

// No run is needed here: all cells of the kind go, wherever they lie. Pass a jewel's value, not 0,
// because empty cells have no sprite to carry the removal to its end. A blast followed by one
// cleared line reports 2 steps.
void grid_view::explosionByTiles(int value, Count onDone, Count onFound, Count onRemoved) {
    CellList list;
    for (int r = 1; r <= max_row; ++r)
        for (int c = 1; c <= max_col; ++c)
            if (cell(r, c).value == value) list.emplace_back(r, c);
    if (list.empty()) {
        if (onDone) onDone(0);
        return;
    }
    // The explosion counts as the first step of the chain that follows it.
    resolveStep(list, 0, std::move(onDone), std::move(onFound), std::move(onRemoved));
}

void grid_view::resolveStep(const CellList& list, int depth, Count onDone, Count onFound, Count onRemoved) {
    int n = static_cast<int>(list.size());
    if (onFound) onFound(n);
    // Run by the grid's own timers, which end with it.
    removeMulti(list, [this, n, depth, onDone, onFound, onRemoved] {
        // Capturing by reference is sound only because move calls this before it returns.
        // onRemoved thus runs after the columns are packed and before the next search.
        move([&] {
            if (onRemoved) onRemoved(n);
            Eat(onDone, onFound, onRemoved, depth);
        });
    });
}

// Completion hangs on the last entry of the list, so that cell must hold a sprite; earlier entries
// without one are just skipped. The list is copied into sparkle because the caller's list is gone
// by the time the timer fires.
void grid_view::removeMulti(const CellList& list, std::function<void()> onComplete) {
    if (list.empty()) return;
    auto weak = weakSelf();
    // Stage 2: every sprite sparkles through the six jewels; each empties its cell when it ends.
    // Run by a timer of the grid's own, which ends with it.
    auto sparkle = [this, weak, list, onComplete] {
        for (size_t i = 0; i < list.size(); ++i) {
            auto sprite = cell(list[i].first, list[i].second).tiles;
            if (!sprite) continue;
            bool isLast = i + 1 == list.size();
            sprite->setSequence("anim");
            sprite->play();
            sprite->onSprite = engine::bound(weak, [this, isLast, onComplete](engine::SpriteEvent& e) {
                if (e.phase != engine::SpritePhase::Ended) return;
                auto* tile = static_cast<tile_sprite*>(e.target);
                tile->onSprite = nullptr; // the sprite runs a copy: the captures stay good
                // The cell is found through the row and col written to the sprite in stage 1, not
                // through the list.
                Cell& c = cell(tile->row, tile->col);
                // The cell's pointer keeps the sprite alive while it leaves its group, so the
                // reset comes last and tile is not used after it.
                c.value = 0;
                tile->removeFromParent();
                c.tiles.reset();
                if (!isLast) return;
                // Both waits share one name without clashing, since this one is stored only after
                // the stage 1 timer has run.
                gridTimers.put("completeRemove",
                               rt_.timers().after(*this, kRemoveStepMs, [done = onComplete] {
                                   if (done) done();
                               }));
            });
        }
    };
    // Stage 1: every sprite blinks; the last one's end leads on to stage 2.
    for (size_t i = 0; i < list.size(); ++i) {
        auto [r, c] = list[i];
        auto sprite = cell(r, c).tiles;
        if (!sprite) continue;
        sprite->row = r;
        sprite->col = c;
        std::function<void()> next;
        if (i + 1 == list.size()) {
            next = engine::bound(weak, [this, sparkle] {
                gridTimers.put("completeRemove", rt_.timers().after(*this, kRemoveStepMs, sparkle));
            });
        }
        effect::fadeThree(rt_, sprite, std::move(next));
    }
}

// Works from the floor up and fills each empty cell from the nearest tile above, which keeps the
// order within a column. If rows 13 to 16 hold 2, 0, 5, 0, row 16 takes the 5 and then row 15
// takes the 2. Tiles jump to their places without animation.
void grid_view::move(const std::function<void()>& onComplete) {
    for (int c = 1; c <= max_col; ++c) {
        for (int r = max_row; r >= 1; --r) {
            Cell& here = cell(r, c);
            if (here.value == 0) {
                for (int above = r - 1; above >= 1; --above) {
                    Cell& from = cell(above, c);
                    if (from.value == 0) continue;
                    here.value = from.value;
                    here.tiles = std::move(from.tiles);
                    from.value = 0;
                    from.tiles.reset();
                    if (here.tiles) {
                        here.tiles->isMove = true;
                        here.tiles->row = r;
                        here.tiles->col = c;
                    }
                    break;
                }
            }
            if (here.tiles && here.tiles->isMove) {
                here.tiles->isMove = false;
                here.tiles->setPosition(here.x, here.y + 3);
                // A tile that drops out of the hidden rows becomes visible here.
                here.tiles->alpha = alphaOfRow(r);
            }
        }
    }
    if (onComplete) onComplete();
}

std::shared_ptr<tile_sprite> grid_view::getTilesBelow(int row, int col) const {
    if (!isInside(row + 1, col)) return nullptr;
    return cell(row + 1, col).tiles;
}

// Must run before runEffectGameover, which skips cells without a picture. The pictures start
// transparent and cover only the visible rows.
void grid_view::newEffectGameover() {
    for (int r = max_row; r > Global::MAX_TILES_ROW; --r) {
        for (int c = max_col; c >= 1; --c) {
            const Cell& cl = cell(r, c);
            auto picture = engine::make<WallTile>(image_object::sheet_tiles, Global::TILES_SPECIAL,
                                                  static_cast<float>(Global::WIDTH_CELL),
                                                  static_cast<float>(Global::HEIGHT_TILE));
            picture->row = r;
            picture->col = c;
            picture->setPosition(cl.x, cl.y + 3);
            picture->alpha = 0;
            group_effect->insert(picture);
            effectTiles[static_cast<size_t>(r)][static_cast<size_t>(c)] = picture;
        }
    }
}

void grid_view::runEffectGameover(std::function<void()> onComplete) {
    auto weak = weakSelf();
    int k = 0;
    for (int r = max_row; r > Global::MAX_TILES_ROW; --r) {
        for (int c = max_col; c >= 1; --c) {
            auto& picture = effectTiles[static_cast<size_t>(r)][static_cast<size_t>(c)];
            if (!picture) continue;
            bool rowStart = c == max_col;
            // A time of 0 makes each picture appear at once when its delay ends. The first of the
            // second row has k = 6 and shows at 240 ms, and the last, k = 77, at 3080 ms.
            rt_.tweens().to(picture, {.alpha = 1.f},
                            {.time = 0,
                             .delay = kWallStepMs * k,
                             .tag = Global::TAG_PLAY,
                             .onComplete = engine::bound(weak, [this, rowStart](engine::DisplayObject&) {
                                 if (rowStart) Function::playSound(rt_, Function::sound("gameover"));
                             })});
            ++k;
        }
    }
    // After the loop k is the number of pictures, so this fires one step after the last one
    // appears. Without pictures the delay is 0 and onComplete still gets its call.
    gridTimers.append(rt_.timers().after(weak, kWallStepMs * k, [onComplete = std::move(onComplete)] {
        if (onComplete) onComplete();
    }));
}

// Reaches only the timers in gridTimers. The wall's tweens are not among them and carry TAG_PLAY
// instead.
void grid_view::pause() {
    libFunction::pauseArrayTimer(gridTimers);
}

void grid_view::resume() {
    libFunction::resumeArrayTimer(gridTimers);
}

void grid_view::destroy() {
    gridTimers = libFunction::removeArrayTimer(gridTimers);
}
