// A game header by a path relative to this file.
#include "../../../src/config.h"
