/*
 * Plays the game through injected touches and gives tests the means to stage and check a well. On
 * each step the player first deals with the pause button, otherwise plans once for a new falling
 * column and sends at most one queued touch, and then runs one frame. For a greedy plan the cells
 * are copied into a plain array, where drops, clears and settling are tried without touching the
 * live game. The chosen place becomes a queue of taps, a swipe and a closing flick. checkWell
 * looks at the live game instead, comparing cells, sprites and the falling column.
 */
#include "bot.h"

#include "global.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

namespace bot {

// ---- Helpers for tests ----

void loadSounds(engine::Runtime& rt) {
    // The last argument is true just for names that begin with "soundtrack"; rfind with position 0
    // can match only at the start.
    for (const auto& name : global.list_audio)
        global.audio[name] =
            rt.mixer().load("audio/" + name + global.ext_audio, name.rfind("soundtrack", 0) == 0);
    rt.mixer().reserveChannels(5);
}

// Sets the cell and its sprite together and follows the rules checkWell tests: same kind, y offset
// by 3, and opacity 0 down to row MAX_TILES_ROW. A sprite already in the cell must be taken out of
// the layer first.
std::shared_ptr<tile_sprite> putJewel(engine::Runtime& rt, grid_view& grid, int row, int col, int kind) {
    auto tile = std::make_shared<tile_sprite>(rt, kind);
    tile->showKind(kind, kind == Global::TILES_SPECIAL);
    grid.group_tiles->insert(tile);
    auto& c = grid.cell(row, col);
    tile->setPosition(c.x, c.y + 3);
    tile->alpha = row > Global::MAX_TILES_ROW ? 1.f : 0.f;
    tile->row = row;
    tile->col = col;
    c.value = kind;
    c.tiles = tile;
    return tile;
}

// The first character of a string is column 1, and characters other than 1 to 7 leave their cell
// alone. With firstRow 15, the rows "..3" and "12" put a 3 at (15,3), a 1 at (16,1) and a 2 at
// (16,2).
void putRows(engine::Runtime& rt, grid_view& grid, int firstRow, const std::vector<std::string>& rows) {
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < rows[i].size(); ++j)
            if (rows[i][j] >= '1' && rows[i][j] <= '7')
                putJewel(rt, grid, firstRow + static_cast<int>(i), 1 + static_cast<int>(j), rows[i][j] - '0');
}

// Leaves column 6 open above row 13 and sets the falling column to 2, 3, 1. Dropped there, its
// bottom tile rests in row 12 and completes 1, 1, 1 with columns 4 and 5. In the filling formula a
// step right adds 1 and a step down adds 2, modulo 6, so neighbours differ and nothing lines up
// beforehand.
void stageRowClear(engine::Runtime& rt, grid_view& grid, tiles_view& column) {
    for (int r = 9; r <= 16; ++r)
        for (int c = 1; c <= 6; ++c)
            if (c < 6 || r >= 13) putJewel(rt, grid, r, c, (2 * r + c) % 6 + 1);
    for (int c : {4, 5}) {
        // The old sprite has to leave the layer before the cell takes a new one, or checkWell
        // would find it in no cell.
        grid.cell(12, c).tiles->removeFromParent();
        putJewel(rt, grid, 12, c, 1);
    }
    setColumnKinds(column, {2, 3, 1});
}

// Tiles are numbered from 1 and kinds from 0, so tile p takes kinds[p - 1]. Missing tiles are
// skipped.
void setColumnKinds(tiles_view& column, const std::array<int, 3>& kinds) {
    for (int p = 1; p <= 3; ++p) {
        auto& tile = column.tiles[static_cast<size_t>(p)];
        if (!tile) continue;
        tile->value = kinds[static_cast<size_t>(p - 1)];
        tile->showKind(tile->value, column.getSpecial());
    }
}

std::array<int, 3> columnKinds(const tiles_view& column) {
    std::array<int, 3> out{};
    for (int p = 1; p <= 3; ++p) {
        const auto& tile = column.tiles[static_cast<size_t>(p)];
        // A missing tile reads as 0, the same value as an empty cell.
        out[static_cast<size_t>(p - 1)] = tile ? tile->value : 0;
    }
    return out;
}

// Returns a description of the first fault found, or an empty string. Cells are checked first,
// then the falling column, and last the tile layer for sprites that neither of them accounts for.
std::string checkWell(const game& g) {
    const grid_view& grid = *g.grid_view;
    std::set<const engine::DisplayObject*> placed;
    std::ostringstream fault;
    auto checkPlace = [&](const tile_sprite& t, int r, int c) {
        const auto& cl = grid.cell(r, c);
        float alpha = r > Global::MAX_TILES_ROW ? 1.f : 0.f;
        if (t.isRemoved() || t.parent() != grid.group_tiles.get())
            fault << "sprite of (" << r << "," << c << ") is not in the tile layer";
        else if (t.x != cl.x || t.y != cl.y + 3)
            fault << "sprite of (" << r << "," << c << ") drawn at " << t.x << "," << t.y;
        else if (t.alpha != alpha)
            fault << "sprite of (" << r << "," << c << ") has opacity " << t.alpha;
        // Collected for the last pass, which reports any child of the tile layer that is not in
        // this set.
        placed.insert(&t);
        return fault.str().empty();
    };
    for (int r = 1; r <= grid.max_row; ++r) {
        for (int c = 1; c <= grid.max_col; ++c) {
            const auto& cl = grid.cell(r, c);
            if ((cl.value != 0) != (cl.tiles != nullptr)) {
                fault << "cell (" << r << "," << c << ") value " << cl.value
                      << (cl.tiles ? " with" : " without") << " a sprite";
                return fault.str();
            }
            if (!cl.tiles) continue;
            if (cl.tiles->value != cl.value) {
                fault << "cell (" << r << "," << c << ") value " << cl.value << " holds a sprite of kind "
                      << cl.tiles->value;
                return fault.str();
            }
            if (!checkPlace(*cl.tiles, r, c)) return fault.str();
        }
    }
    if (const auto& column = g.current_tiles_view) {
        for (int p = 1; p <= column->m; ++p) {
            const auto& t = column->tiles[static_cast<size_t>(p)];
            if (t && !checkPlace(*t, column->rowOf(p), column->col)) return fault.str();
        }
    }
    for (const auto& child : grid.group_tiles->children()) {
        if (!placed.count(child.get())) {
            fault << "a sprite at " << child->x << "," << child->y << " is in no cell and not falling";
            return fault.str();
        }
    }
    return {};
}

std::shared_ptr<game> newGame(engine::Runtime& rt, uint32_t seed) {
    // The seed is set before the game is created, so that draws made during creation depend on it
    // too. The two flags are global and may still be set from an earlier game.
    rt.random().setBase(seed);
    global.isShowPopup = false;
    global.isPause = false;
    auto g = game::create(rt);
    rt.sceneLayer().insert(g);
    return g;
}

// Accepts a null pointer, and clears the caller's pointer once the game is stopped and off its
// layer.
void endGame(std::shared_ptr<game>& g) {
    if (!g) return;
    g->stop();
    g->removeFromParent();
    g.reset();
}

// ---- The player's model of the well ----

namespace {

constexpr int kRows = Global::MAX_ROW, kCols = Global::MAX_COL;
using Well = std::array<std::array<int, kCols + 2>, kRows + 2>; // [row][col], 1-based, 0 around

Well readWell(const grid_view& grid) {
    Well w{};
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c)
            w[static_cast<size_t>(r)][static_cast<size_t>(c)] = grid.cell(r, c).value;
    return w;
}

int& at(Well& w, int r, int c) {
    return w[static_cast<size_t>(r)][static_cast<size_t>(c)];
}
int at(const Well& w, int r, int c) {
    return w[static_cast<size_t>(r)][static_cast<size_t>(c)];
}

// Every cell on a straight run of three or more equal jewels, in any of the four directions.
int markRuns(const Well& w, std::array<std::array<bool, kCols + 2>, kRows + 2>& mark) {
    // Down, right, down-right and up-right, as row and column steps. The opposite directions would
    // only find the same runs again.
    const int dirs[4][2] = {{1, 0}, {0, 1}, {1, 1}, {-1, 1}};
    int count = 0;
    for (auto& row : mark)
        row.fill(false);
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kCols; ++c) {
            int v = at(w, r, c);
            if (v == 0) continue;
            for (auto& d : dirs) {
                // Only from the first cell of a run.
                int pr = r - d[0], pc = c - d[1];
                if (pr >= 1 && pr <= kRows && pc >= 1 && pc <= kCols && at(w, pr, pc) == v) continue;
                int len = 0;
                for (int rr = r, cc = c;
                     rr >= 1 && rr <= kRows && cc >= 1 && cc <= kCols && at(w, rr, cc) == v;
                     rr += d[0], cc += d[1])
                    ++len;
                if (len < Global::MIN_TILES_EAT) continue;
                for (int k = 0, rr = r, cc = c; k < len; ++k, rr += d[0], cc += d[1]) {
                    auto& m = mark[static_cast<size_t>(rr)][static_cast<size_t>(cc)];
                    // A cell on two crossing runs counts once: a row of three and a column of
                    // three sharing a corner give 5, not 6.
                    if (!m) ++count;
                    m = true;
                }
            }
        }
    }
    return count;
}

void settle(Well& w) {
    for (int c = 1; c <= kCols; ++c) {
        // The lowest row not yet refilled. Reading upwards keeps the jewels in order: 0, 5, 0, 3
        // from top to bottom becomes 0, 0, 5, 3.
        int dst = kRows;
        for (int r = kRows; r >= 1; --r) {
            int v = at(w, r, c);
            if (v == 0) continue;
            // Emptied before the write, because dst equals r when there is no gap below and the
            // jewel would otherwise be erased.
            at(w, r, c) = 0;
            at(w, dst--, c) = v;
        }
    }
}

// Clears and settles until nothing lines up; the number of jewels cleared.
int resolve(Well& w) {
    std::array<std::array<bool, kCols + 2>, kRows + 2> mark{};
    int total = 0;
    for (;;) {
        // All runs are marked before any cell is emptied, so crossing runs clear together. Each
        // further pass removes at least one run, so the loop must end.
        int n = markRuns(w, mark);
        if (n == 0) return total;
        total += n;
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c)
                if (mark[static_cast<size_t>(r)][static_cast<size_t>(c)]) at(w, r, c) = 0;
        settle(w);
    }
}

// Measured from the topmost jewel, holes below it included: a jewel in the last row alone gives 1.
int heightOf(const Well& w, int c) {
    for (int r = 1; r <= kRows; ++r)
        if (at(w, r, c) != 0) return kRows + 1 - r;
    return 0;
}

double evaluate(const Well& w, int cleared) {
    double heights = 0, highest = 0, pairs = 0;
    for (int c = 1; c <= kCols; ++c) {
        double h = heightOf(w, c);
        heights += h;
        highest = std::max(highest, h);
        for (int r = 1; r <= kRows; ++r) {
            int v = at(w, r, c);
            if (v == 0) continue;
            // Each pair is counted from one of its two cells only, by looking down, right and
            // along the two right-hand diagonals.
            if (r < kRows && at(w, r + 1, c) == v) pairs += 1;
            if (c < kCols && at(w, r, c + 1) == v) pairs += 1;
            if (r < kRows && c < kCols && at(w, r + 1, c + 1) == v) pairs += 0.5;
            if (r > 1 && c < kCols && at(w, r - 1, c + 1) == v) pairs += 0.5;
        }
    }
    // Higher is better. With nothing cleared, two equal jewels side by side on the floor give -4 -
    // 6 + 1.5 = -8.5, while the same two stacked give -4 - 12 + 1.5 = -14.5, so flat wells win.
    return 100.0 * cleared - 2.0 * heights - 6.0 * highest + 1.5 * pairs;
}

// Where a column standing in rows top..top+2 of column c comes to rest: the row of its bottom tile.
int landingRow(const Well& w, int top, int c) {
    // Only cells below the column are looked at. With the bottom tile in row 5 and the first jewel
    // below it in row 13, the answer is 12.
    int bottom = top + 2;
    while (bottom < kRows && at(w, bottom + 1, c) == 0)
        ++bottom;
    return bottom;
}

// Checks the three rows at the column's present height, leaving out the starting column and
// including the target: going from 3 to 5 looks at columns 4 and 5.
bool pathClear(const Well& w, int top, int from, int to) {
    int step = to > from ? 1 : -1;
    for (int c = from + step; c != to + step; c += step)
        for (int r = top; r <= top + 2; ++r)
            if (at(w, r, c) != 0) return false;
    return true;
}

std::array<int, 3> cycled(std::array<int, 3> k, int times) {
    // Each cycle brings the bottom kind to the top: 1, 2, 3 becomes 3, 1, 2, and three cycles
    // restore the order.
    for (int i = 0; i < times; ++i)
        k = {k[2], k[0], k[1]};
    return k;
}

} // namespace

// ---- The player ----

Player::Player(engine::Runtime& rt, std::shared_ptr<game> g, Options options)
    : rt_(rt), game_(std::move(g)), options_(options), random_(options.seed) {}

bool Player::isFinished() const {
    // The state alone is not enough; play goes on until the game-over dialog is visible.
    return game_->state == game::State::Over && game_->boxGameover && game_->boxGameover->isVisible;
}

Player::Choice Player::chooseGreedy() const {
    const auto& column = *game_->current_tiles_view;
    Well w = readWell(*game_->grid_view);
    auto kinds = columnKinds(column);
    bool special = column.getSpecial();
    Choice best;
    // Lower than the -1e12 of a losing drop, so a choice is still made when every drop loses. On
    // equal values the first one tried stays.
    double bestValue = -1e18;
    for (int c = 1; c <= kCols; ++c) {
        if (c != column.col && !pathClear(w, column.row, column.col, c)) continue;
        // A special column is scored without its order, so cycling it could not change the result.
        for (int cycles = 0; cycles < (special ? 1 : 3); ++cycles) {
            Well trial = w;
            int bottom = landingRow(trial, column.row, c);
            double value;
            if (!special && bottom <= Global::MAX_TILES_ROW) {
                value = -1e12; // a landing in the spawn zone ends the game
            } else {
                int cleared = 0;
                auto k = cycled(kinds, cycles);
                if (special) {
                    // In this model a special column takes the kind it lands on and clears that
                    // kind from the whole well, its own tiles included. Landing on a 4 with five
                    // 4s in the well clears 8; on the floor only its own three go.
                    int kind = bottom < kRows ? at(trial, bottom + 1, c) : Global::TILES_SPECIAL;
                    for (int r = bottom - 2; r <= bottom; ++r)
                        if (r >= 1) at(trial, r, c) = kind;
                    for (int r = 1; r <= kRows; ++r)
                        for (int cc = 1; cc <= kCols; ++cc)
                            if (at(trial, r, cc) == kind) {
                                at(trial, r, cc) = 0;
                                ++cleared;
                            }
                    settle(trial);
                } else {
                    for (int i = 0; i < 3; ++i)
                        if (bottom - 2 + i >= 1) at(trial, bottom - 2 + i, c) = k[static_cast<size_t>(i)];
                }
                // Adds whatever lines up after the drop, including later rounds caused by
                // settling.
                cleared += resolve(trial);
                value = evaluate(trial, cleared);
            }
            if (value > bestValue) {
                bestValue = value;
                best = {c, cycles};
            }
        }
    }
    return best;
}

// Takes no account of walls, so the swipe may aim at a column that cannot be reached. Two cycles
// are the most worth drawing, since a third restores the order.
Player::Choice Player::chooseRandom() {
    std::uniform_int_distribution<int> col(1, kCols), cycles(0, 2);
    return {col(random_), cycles(random_)};
}

void Player::plan() {
    // Marks this column as planned, so step does not plan it again. Gestures left over from the
    // previous column are thrown away below.
    planned_ = game_->current_tiles_view.get();
    queue_.clear();
    next_ = 0;
    stats_.columns++;
    // The column has already been counted, so a greedyColumns of 150 covers columns 1 to 150 and
    // play is random from the next one.
    bool greedy = options_.strategy == Strategy::Greedy && stats_.columns <= options_.greedyColumns;
    Choice choice = greedy ? chooseGreedy() : chooseRandom();
    const float x0 = 330, y = options_.touchY;
    for (int i = 0; i < choice.cycles; ++i) {
        queue_.push_back({engine::Phase::Began, x0, y});
        queue_.push_back({engine::Phase::Ended, x0, y});
        stats_.taps++;
    }
    // Counted from where the column stands now. Going from 3 to 5 gives moves to x 391 and 452,
    // with the release at 452.
    int delta = choice.col - game_->current_tiles_view->col;
    if (delta != 0) {
        // One column per 61 units of finger travel, level, so it is never a flick or a push.
        float step = delta > 0 ? 61.f : -61.f;
        queue_.push_back({engine::Phase::Began, x0, y});
        for (int k = 1; k <= std::abs(delta); ++k)
            queue_.push_back({engine::Phase::Moved, x0 + step * k, y});
        queue_.push_back({engine::Phase::Ended, x0 + step * std::abs(delta), y});
        stats_.swipes++;
    }
    // With pushOneIn at 0 no random number is drawn, so the later choices are unaffected.
    if (options_.pushOneIn > 0 && std::uniform_int_distribution<int>(1, options_.pushOneIn)(random_) == 1) {
        // 41 units a row, straight down, then held past the flick time so the release drops nothing.
        queue_.push_back({engine::Phase::Began, x0, y});
        for (int k = 1; k <= 3; ++k)
            queue_.push_back({engine::Phase::Moved, x0, y + 41.f * static_cast<float>(k)});
        for (int k = 0; k < 20; ++k)
            queue_.push_back({engine::Phase::Moved, x0, y + 123});
        queue_.push_back({engine::Phase::Ended, x0, y + 123});
        stats_.pushes++;
    }
    // The closing flick: press and release come on successive touches, 100 units apart downwards.
    queue_.push_back({engine::Phase::Began, x0, y});
    queue_.push_back({engine::Phase::Ended, x0, y + 100});
    stats_.flicks++;
}

// Presses the pause button with a second finger now and then, and resumes a little later. While
// the game is paused the planned gestures wait.
bool Player::stepPause() {
    const float bx = game_->btnPause->dx, by = game_->btnPause->dy;
    switch (pause_) {
    case Pause::Pressing:
        // Finger 2 is used for the button alone, so a planned gesture of the other finger can be
        // left half done.
        rt_.injectTouch(engine::Phase::Ended, bx, by, 2);
        pause_ = Pause::Paused;
        return true;
    case Pause::Paused:
        if (!global.isPause) {
            pause_ = Pause::None; // the press did not pause: a dialog had opened
            return false;
        }
        if (--pauseFrames_ <= 0) {
            if (options_.resumeWithKey) {
                rt_.injectKey("p");
                rt_.injectKey("p", engine::KeyPhase::Up);
            } else {
                game_->resume();
            }
            pause_ = Pause::None;
        }
        return true;
    case Pause::None:
        // Tested before the draw, so no pause is started while a dialog is open.
        if (options_.pauseOneIn <= 0 || global.isShowPopup) return false;
        if (std::uniform_int_distribution<int>(1, options_.pauseOneIn)(random_) != 1) return false;
        rt_.injectTouch(engine::Phase::Began, bx, by, 2);
        pause_ = Pause::Pressing;
        pauseFrames_ = std::uniform_int_distribution<int>(1, 90)(random_);
        stats_.pauses++;
        return true;
    }
    return false;
}

void Player::step() {
    // Nothing is taken from the queue on such a frame, so a gesture interrupted by a pause
    // continues at its next touch.
    if (stepPause()) {
        rt_.step();
        stats_.frames++;
        return;
    }
    const auto& column = game_->current_tiles_view;
    // Waits until the new column is falling and accepts touch, since the plan reads its present
    // place and kinds.
    if (column && column.get() != planned_ && game_->isTouch && game_->state == game::State::Falling &&
        !global.isPause)
        plan();
    if (next_ < queue_.size()) {
        const Touch& t = queue_[next_++];
        rt_.injectTouch(t.phase, t.x, t.y);
    }
    rt_.step();
    stats_.frames++;
}

bool Player::playToEnd() {
    while (!isFinished()) {
        // Gives up on a game that does not end. Paused frames count towards the limit too.
        if (stats_.frames >= options_.maxFrames) return false;
        step();
    }
    return true;
}

} // namespace bot
