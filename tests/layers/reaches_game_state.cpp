// Game state by a path relative to this file, which no include path can stop.
#include "../../src/global.h"
