// An engine header by a path relative to this file, which no include path can stop.
#include "../../../engine/Display.h"
