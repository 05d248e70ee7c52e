// Loads the game's classes in their order, registers the scenes, and starts the ad manager.
#pragma once

#include "config.h"

#include <Runtime.h>

namespace require {
void load(engine::Runtime& rt);
void initAds(engine::Runtime& rt, const Config& config);
void registerScenes(engine::Runtime& rt);
} // namespace require
