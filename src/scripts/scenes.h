// Every scene of the game, by name.
#pragma once

#include <Runtime.h>

namespace require {
void registerScenes(engine::Runtime& rt);
}
