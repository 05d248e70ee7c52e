// Loads the libraries in the order they depend on each other, and the two bitmap fonts.
#pragma once

#include <Runtime.h>

namespace requireLibGlobal {
void load(engine::Runtime& rt);
}
