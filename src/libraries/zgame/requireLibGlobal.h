// Loads the libraries in the order they depend on each other, and the two bitmap fonts.
#pragma once

#include <Runtime.h>

namespace requireLibGlobal {
// Again once more files arrived (the web page's second package) loads what was missing.
void load(engine::Runtime& rt);
} // namespace requireLibGlobal
