// Game state by name: not on the include path of zlibs.
#include "global.h"
