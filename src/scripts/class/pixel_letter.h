// A capital letter drawn as a grid of jewel tiles, for the title word on the loading screen and the menu.
#pragma once

#include <Runtime.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace pixel_letter {

// Rows from top to bottom, cells from left to right: 1 a tile, 0 empty.
using Matrix = std::vector<std::vector<int>>;

// The 7 x 7 grids of the title's letters Z, A, N, D, R, I and X.
const std::map<char, Matrix>& matrices();

class PixelLetter : public engine::Group {
  public:
    PixelLetter(engine::Runtime& rt, bool startTiles) : rt_(rt), startTiles_(startTiles) {}

    std::vector<std::shared_ptr<engine::Sprite>> tiles;

    // Shows the letter from the first frame of its animation; 400 ms after the animation ends
    // (a timer in the shared registry) the letter stops itself and calls the completion.
    void run(std::function<void()> completion = {});
    void pause();
    // Only a shown letter whose animation has not ended starts again.
    void resume();
    // Pauses the tiles and hides the letter.
    void stop();

  private:
    engine::Runtime& rt_;
    bool startTiles_;
    bool animating_ = false;
};

// Builds the letter centred on its origin, one 92-unit cell per matrix cell, transparent and scaled
// to 0.7 of the screen scale. Each tile plays "anim" (the given sheet frames over 2400 ms, once);
// startTiles says whether run() sets them going or leaves them on their first frame.
std::shared_ptr<PixelLetter> create(engine::Runtime& rt, const Matrix& matrix, const std::vector<int>& frames,
                                    bool startTiles);

} // namespace pixel_letter
