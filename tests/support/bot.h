// A player that plays whole games through touches on the touch surface, and the helpers that
// tests of the well, the column and the game share: laying out jewels, the sounds of the
// recording mixer, and the well's invariants.
#pragma once

#include "game.h"

#include <Runtime.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace bot {

// ---- Helpers for tests ----

// Loads every sound of `global.list_audio` through the runtime's mixer into `global.audio` and
// reserves channels 1 to 5, as the loading screen does.
void loadSounds(engine::Runtime& rt);
// A landed jewel of a kind in a cell, as a landing would leave it.
std::shared_ptr<tile_sprite> putJewel(engine::Runtime& rt, grid_view& grid, int row, int col, int kind);
// Lays out rows of a picture: one text per row from `firstRow` down, one character per column,
// '.' empty, '1'..'7' a kind.
void putRows(engine::Runtime& rt, grid_view& grid, int firstRow, const std::vector<std::string>& rows);
// The column's kinds, top to bottom.
void setColumnKinds(tiles_view& column, const std::array<int, 3>& kinds);
std::array<int, 3> columnKinds(const tiles_view& column);
// Half a well with a gap at row 12, columns 4 and 5, and the falling column given kinds that fill
// it: three moves right and a drop clear a row (the screen pictures use it).
void stageRowClear(engine::Runtime& rt, grid_view& grid, tiles_view& column);
// Empty when the well holds together: a cell's value is non-zero exactly when it holds a sprite,
// every sprite of the tile layer is in a cell or in the falling column, at its place and opacity.
// Otherwise a description of the first fault.
std::string checkWell(const game& g);

// A new game in the runtime's scene layer, as the play scene makes one: the dialog and pause
// flags cleared, the random draws based on the seed. Not yet running.
std::shared_ptr<game> newGame(engine::Runtime& rt, uint32_t seed);
// Stops a game and takes it off the screen, as leaving the play scene does.
void endGame(std::shared_ptr<game>& g);

// ---- The player ----

enum class Strategy {
    Greedy, // the landing that clears most now, else keeps the well low
    Random, // any column, any order
};

struct Options {
    Strategy strategy = Strategy::Greedy;
    uint32_t seed = 1;  // the player's own choices; the game's draws come from the runtime
    float touchY = 700; // where gestures start, in the well, clear of the pause button
    int64_t maxFrames = 2'000'000;
    // Greedy for this many columns, then random, so that a good game still ends.
    int greedyColumns = 1 << 30;
    // On average one press of the pause button per this many frames (0: never); the game is
    // resumed 1 to 90 frames later, as the pause dialog's close button would.
    int pauseOneIn = 0;
    // Resumes with the P key through the play scene, as a player does, instead of calling resume:
    // for games in the play scene whose input must be all there is.
    bool resumeWithKey = false;
    // One column in this many is first pushed down three rows by a downward drag (0: never).
    int pushOneIn = 4;
};

struct Stats {
    int64_t frames = 0;
    int columns = 0;
    int taps = 0, swipes = 0, pushes = 0, flicks = 0, pauses = 0;
};

class Player {
  public:
    Player(engine::Runtime& rt, std::shared_ptr<game> g, Options options = {});
    // Injects the touch planned for this frame, if any, and steps the runtime one frame.
    void step();
    // Plays until the game-over dialog shows; false when maxFrames ran out first.
    bool playToEnd();
    bool isFinished() const;
    const Stats& stats() const { return stats_; }

  private:
    struct Touch {
        engine::Phase phase;
        float x, y;
    };
    struct Choice {
        int col = 3;
        int cycles = 0;
    };
    void plan();
    bool stepPause();
    Choice chooseGreedy() const;
    Choice chooseRandom();
    engine::Runtime& rt_;
    std::shared_ptr<game> game_;
    Options options_;
    std::mt19937 random_;
    std::vector<Touch> queue_;
    size_t next_ = 0;
    // The column the queue was made for; compared only, never followed.
    const tiles_view* planned_ = nullptr;
    enum class Pause { None, Pressing, Paused } pause_ = Pause::None;
    int pauseFrames_ = 0;
    Stats stats_;
};

} // namespace bot
