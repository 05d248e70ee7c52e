// Loads the game's classes in their order, registers the scenes, and starts the ad manager.
#pragma once

#include "config.h"

#include <Runtime.h>
#include <nlohmann/json.hpp>

namespace require {
void load(engine::Runtime& rt);
// The ad manager's start-up configuration: the game's number at the service, the AdMob and
// Chartboost ids of both platforms from the deployment settings, and the default priorities.
nlohmann::json adConfiguration(const Config& config);
void initAds(engine::Runtime& rt, const Config& config);
void registerScenes(engine::Runtime& rt);
} // namespace require
