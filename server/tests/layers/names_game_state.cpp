// Game state by name: not on the server's include path.
#include "global.h"
