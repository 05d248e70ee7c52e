// The well: 16 rows by 6 columns of landed jewels, the rule that clears lines of three or more,
// the blink-and-sparkle removal, gravity, the chain of clearing passes, the special tile's
// explosion of one kind, and the wall of tiles that closes a lost game.
#pragma once

#include "libFunction.h"
#include "tiles_view.h"

#include <Runtime.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class grid_view : public engine::Group {
  public:
    struct Cell {
        float x = 0, y = 0; // centre, in the grid's own coordinates
        int row = 0, col = 0;
        int value = 0; // 0 empty, 1 to 6 a jewel, 7 the special tile
        std::shared_ptr<tile_sprite> tiles;
    };
    using CellList = std::vector<std::pair<int, int>>; // (row, col)
    using Count = std::function<void(int)>;
    // A picture of the game-over wall, with the cell it covers.
    class WallTile : public engine::Image {
      public:
        using engine::Image::Image;
        int row = 0, col = 0;
    };

    static std::shared_ptr<grid_view> create(engine::Runtime& rt);
    explicit grid_view(engine::Runtime& rt);

    int max_row, max_col, width_cell, height_cell;
    // cells[row][col], rows 1 (top) to 16 and columns 1 (left) to 6; index 0 is unused.
    std::vector<std::vector<Cell>> cells;
    std::shared_ptr<engine::Group> group_tiles;  // every tile sprite, landed or falling
    std::shared_ptr<engine::Group> group_effect; // the game-over wall, above the tiles
    // The wall's pictures by row and column, same indexing as cells.
    std::vector<std::vector<std::shared_ptr<WallTile>>> effectTiles;
    libFunction::TimerRegistry gridTimers;

    Cell& cell(int row, int col) { return cells[static_cast<size_t>(row)][static_cast<size_t>(col)]; }
    const Cell& cell(int row, int col) const {
        return cells[static_cast<size_t>(row)][static_cast<size_t>(col)];
    }
    bool isInside(int row, int col) const { return row >= 1 && row <= max_row && col >= 1 && col <= max_col; }
    // Where a tile of the cell is drawn: 3 below the centre, since the picture is 6 taller than the cell.
    float tileY(int row) const { return cell(row, 1).y + 3; }

    // Writes a landed column into the cells; an absent column is ignored.
    void setValue(const std::shared_ptr<tiles_view>& column);
    // One clearing pass and, through the callbacks, every pass after it: onFound and onRemoved for
    // each step that clears, then onDone once with the number of steps. depth is absent at first.
    void Eat(Count onDone, Count onFound, Count onRemoved, std::optional<int> depth = std::nullopt);
    // Clears every cell of one kind as a first step, then goes on like Eat.
    void explosionByTiles(int value, Count onDone, Count onFound, Count onRemoved);
    // Blink, then sparkle, then the cells are emptied; the list is never empty.
    void removeMulti(const CellList& list, std::function<void()> onComplete);
    // Packs every column against the floor; calls onComplete before it returns.
    void move(const std::function<void()>& onComplete);
    // The sprite one row below a cell, or null below the floor or over an empty cell.
    std::shared_ptr<tile_sprite> getTilesBelow(int row, int col) const;
    // The cells of one pass, in scan order, each once.
    CellList findLines() const;

    void newEffectGameover();
    // Shows the wall picture by picture, bottom row first and right to left, 40 ms apart, with
    // "gameover" at the start of each row; onComplete after 40 x 78 ms.
    void runEffectGameover(std::function<void()> onComplete);

    void pause();
    void resume();
    void destroy();

  private:
    void lineThrough(int row, int col, CellList& out) const;
    void resolveStep(const CellList& list, int depth, Count onDone, Count onFound, Count onRemoved);
    std::weak_ptr<grid_view> weakSelf();
    engine::Runtime& rt_;
};
