#include "require.h"

#include "AdsManager.h"
#include "image_object.h"
#include "scenes.h"

namespace require {

void load(engine::Runtime& rt) {
    // language, Function, Box, effect, tiles_view, grid_view and game keep no load-time state;
    // image_object cuts the tile sheet, which the others read.
    image_object::load(rt);
    registerScenes(rt);
}

void initAds(engine::Runtime& rt, const Config& config) { AdsManager::init(rt, config); }

} // namespace require
