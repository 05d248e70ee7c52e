/*
 * Builds letters out of sheet tiles and plays each as one timed show. create turns the filled
 * cells of a matrix into sprites inside a hidden group, and run makes the group visible and starts
 * them. The end event of the last tile starts a short timer, which hides the letter and calls the
 * completion, so a caller can chain letters by starting the next one there. animating_ is set by
 * run and cleared by that event.
 */
#include "pixel_letter.h"

#include "global.h"
#include "image_object.h"

#include <Bound.h>

namespace pixel_letter {

namespace {

// Milliseconds: one pass through the frames, then the finished letter stays up for the hold, 2800
// in all when nothing pauses it.
constexpr double kAnimTime = 2400;
constexpr double kHoldTime = 400;

// Strokes two cells thick, so each letter still reads at 0.7 scale on a small phone.
const std::map<char, Matrix> kMatrices{
    {'Z',
     {{1, 1, 1, 1, 1, 1, 1},
      {0, 0, 0, 0, 0, 1, 1},
      {0, 0, 0, 0, 1, 1, 0},
      {0, 0, 0, 1, 1, 0, 0},
      {0, 0, 1, 1, 0, 0, 0},
      {0, 1, 1, 0, 0, 0, 0},
      {1, 1, 1, 1, 1, 1, 1}}},
    {'A',
     {{0, 0, 1, 1, 1, 0, 0},
      {0, 1, 1, 0, 1, 1, 0},
      {1, 1, 0, 0, 0, 1, 1},
      {1, 1, 0, 0, 0, 1, 1},
      {1, 1, 1, 1, 1, 1, 1},
      {1, 1, 0, 0, 0, 1, 1},
      {1, 1, 0, 0, 0, 1, 1}}},
    {'N',
     {{1, 1, 0, 0, 0, 1, 1},
      {1, 1, 1, 0, 0, 1, 1},
      {1, 1, 1, 1, 0, 1, 1},
      {1, 1, 0, 1, 1, 1, 1},
      {1, 1, 0, 0, 1, 1, 1},
      {1, 1, 0, 0, 0, 1, 1},
      {1, 1, 0, 0, 0, 1, 1}}},
    {'D',
     {{1, 1, 1, 1, 1, 0, 0},
      {1, 1, 0, 0, 1, 1, 0},
      {1, 1, 0, 0, 0, 1, 1},
      {1, 1, 0, 0, 0, 1, 1},
      {1, 1, 0, 0, 0, 1, 1},
      {1, 1, 0, 0, 1, 1, 0},
      {1, 1, 1, 1, 1, 0, 0}}},
    {'R',
     {{1, 1, 1, 1, 1, 1, 0},
      {1, 1, 0, 0, 0, 1, 1},
      {1, 1, 0, 0, 0, 1, 1},
      {1, 1, 1, 1, 1, 1, 0},
      {1, 1, 0, 1, 1, 0, 0},
      {1, 1, 0, 0, 1, 1, 0},
      {1, 1, 0, 0, 0, 1, 1}}},
    {'I',
     {{1, 1, 1, 1, 1, 1, 1},
      {0, 0, 1, 1, 1, 0, 0},
      {0, 0, 1, 1, 1, 0, 0},
      {0, 0, 1, 1, 1, 0, 0},
      {0, 0, 1, 1, 1, 0, 0},
      {0, 0, 1, 1, 1, 0, 0},
      {1, 1, 1, 1, 1, 1, 1}}},
    {'X',
     {{1, 1, 0, 0, 0, 1, 1},
      {1, 1, 0, 0, 0, 1, 1},
      {0, 1, 1, 0, 1, 1, 0},
      {0, 0, 1, 1, 1, 0, 0},
      {0, 1, 1, 0, 1, 1, 0},
      {1, 1, 0, 0, 0, 1, 1},
      {1, 1, 0, 0, 0, 1, 1}}},
};

} // namespace

const std::map<char, Matrix>& matrices() {
    return kMatrices;
}

std::shared_ptr<PixelLetter> create(engine::Runtime& rt, const Matrix& matrix, const std::vector<int>& frames,
                                    bool startTiles) {
    auto letter = std::make_shared<PixelLetter>(rt, startTiles);
    const double R = static_cast<double>(matrix.size());
    for (size_t r = 0; r < matrix.size(); ++r) {
        const double C = static_cast<double>(matrix[r].size());
        for (size_t c = 0; c < matrix[r].size(); ++c) {
            if (matrix[r][c] != 1) continue;
            auto tile = engine::make<engine::Sprite>(
                rt, image_object::sheet_tiles,
                std::vector<engine::SpriteSequence>{{"anim", frames, kAnimTime, 1}});
            // Spreads the cells evenly about 0. With 7 columns the middle is 4, so c = 0 lies at
            // -3 cells, c = 3 at 0 and c = 6 at 3; with 4 columns the first would lie at -1.5. The
            // rows work the same way.
            tile->x = static_cast<float>(Global::WIDTH_CELL * (static_cast<double>(c + 1) - (C / 2 + 0.5)));
            tile->y = static_cast<float>(Global::HEIGHT_CELL * (static_cast<double>(r + 1) - (R / 2 + 0.5)));
            tile->setSequence("anim");
            letter->tiles.push_back(letter->add(tile));
        }
    }
    letter->alpha = 0;
    letter->xScale = static_cast<float>(0.7 * _dxScale);
    letter->yScale = static_cast<float>(0.7 * _dyScale);
    return letter;
}

void PixelLetter::run(std::function<void()> completion) {
    alpha = 1;
    for (auto& tile : tiles) {
        tile->setSequence("anim");
        if (startTiles_) tile->play();
    }
    // Tiles that were not started send no end event, so such a letter counts as finished at once;
    // resume leaves it alone and it stays up until stop is called.
    animating_ = startTiles_;
    // With no tiles there is no end event to wait for, and the completion is not called.
    if (tiles.empty()) return;
    // The tiles start together and last equally long, so one can speak for all. The handler gets a
    // weak pointer because the letter owns this tile and the tile owns the handler; a shared one
    // would keep the letter alive for good. Each run replaces the previous handler.
    tiles.back()->onSprite =
        engine::bound(weak_from_this(), [this, completion = std::move(completion)](engine::SpriteEvent& e) {
            if (e.phase != engine::SpritePhase::Ended) return;
            // Cleared before the hold begins, so a resume during those 400 ms does not play the
            // tiles again.
            animating_ = false;
            global.timer.append(rt_.timers().after(*this, kHoldTime, [this, completion] {
                stop();
                if (completion) completion();
            }));
        });
}

void PixelLetter::pause() {
    for (auto& tile : tiles)
        tile->pause();
}

void PixelLetter::resume() {
    // Both tests are needed. A stop in mid-animation leaves animating_ true, and only alpha shows
    // that the letter is hidden; during the hold alpha is still 1, and only animating_ shows that
    // the tiles are done.
    if (alpha < 1 || !animating_) return;
    for (auto& tile : tiles)
        tile->play();
}

void PixelLetter::stop() {
    pause();
    alpha = 0;
}

} // namespace pixel_letter
