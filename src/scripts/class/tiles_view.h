// The falling column of three jewels, its tile sprites, and the preview of the next column.
#pragma once

#include <Runtime.h>

#include <array>
#include <memory>
#include <optional>
#include <type_traits>

class grid_view;

// A jewel of the tile sheet. Its sequences: "anim", the six jewel frames in 400 ms, played twice
// when the jewel is cleared; "special", the one frame of the special tile.
class tile_sprite : public engine::Sprite {
  public:
    tile_sprite(engine::Runtime& rt, int value);

    int value = 0;
    int row = 0, col = 0; // its cell, once it is in the grid
    bool isMove = false;  // marks it during one gravity pass

    // The still picture of a kind: frame k of "anim" for kind k, or the frame of "special".
    void showKind(int kind, bool special);
};

class tiles_view {
  public:
    // The next column, drawn in the next-column panel: three pictures 92 apart, position 1 on top.
    class Next : public engine::Group {
      public:
        int m = 3, n = 1;
        std::array<int, 4> arrStatus{}; // kinds by position 1 (top) to 3 (bottom); [0] is unused
    };

    // A column at row 1, column 3, in the grid's tile layer, with the preview's kinds or, when
    // special, three special tiles. The preview is only read. The cells under it are not tested.
    static std::shared_ptr<tiles_view> create(engine::Runtime& rt, std::shared_ptr<grid_view> grid,
                                              const std::shared_ptr<Next>& next, bool special);
    // Three kinds drawn from 1 to 6 and a preview group showing them.
    static std::shared_ptr<Next> newNext(engine::Runtime& rt);
    // Reseeds the random generator from the millisecond clock before a set of draws.
    static void reseed(engine::Runtime& rt);

    tiles_view(engine::Runtime& rt, std::shared_ptr<grid_view> grid) : rt_(rt), grid_(std::move(grid)) {}

    // Tile sprites by position 1 (top) to 3 (bottom); [0] is unused. A position is empty once its
    // tile has been written into the grid.
    std::array<std::shared_ptr<tile_sprite>, 4> tiles;
    int row = 1; // grid row of the top tile
    int col = 3;
    int m = 3, n = 1; // height and width in tiles
    std::optional<bool> isSpecial;

    // 1 when the column can move one cell that way, else 0.
    int checkLeft() const;
    int checkRight() const;
    int checkDown() const;
    // Move by one cell when the check allows it (1), without redrawing; else 0.
    int shiftLeft();
    int shiftRight();
    int shiftDown();
    void moveLeft();
    void moveRight();
    // True when the column moved down.
    bool moveDown();
    // Every tile at its cell, transparent in the spawn zone and opaque below it.
    void setPosition();
    // Hands the tiles over to the grid's cells; the column holds no tiles afterwards.
    void setValueToGrid();
    void setTypeTiles(int kind);
    bool getSpecial() const { return isSpecial.value_or(false); }
    // Only a true or false value is taken; anything else leaves the column as it was.
    template <class T> void setSpecial(const T& flag) {
        if constexpr (std::is_same_v<T, bool>) isSpecial = flag;
    }
    // The bottom jewel goes to the top, the other two move down: a, b, c become c, a, b.
    void change();

    // Grid row of the tile at a position.
    int rowOf(int position) const { return row - 1 + position; }

  private:
    enum class Side { Left, Right, Down };
    int check(Side side) const;
    engine::Runtime& rt_;
    std::shared_ptr<grid_view> grid_;
};
