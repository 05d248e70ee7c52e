/*
 * Cuts the one tile sheet that other code draws from; sheet_tiles is null until load has run.
 */
#include "image_object.h"

#include "global.h"

namespace image_object {

std::shared_ptr<engine::ImageSheet> sheet_tiles;

void load(engine::Runtime& rt) {
    auto picture = rt.pictures().load("images/zandrix_sheet.png");
    sheet_tiles = engine::ImageSheet::grid(picture, Global::WIDTH_CELL, Global::HEIGHT_TILE, 8);
}

} // namespace image_object
