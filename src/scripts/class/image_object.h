// The tile sprite sheet that every jewel picture of the game is cut from.
#pragma once

#include <Runtime.h>

#include <memory>
#include <vector>

namespace image_object {

// "images/zandrix_sheet.png": frames of 92 x 98, 4 across, 2 down; 1-6 the jewels, 7 the special tile.
extern std::shared_ptr<engine::ImageSheet> sheet_tiles;

void load(engine::Runtime& rt);

} // namespace image_object
