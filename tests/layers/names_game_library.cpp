// A library of zgame by name, as the folder zlibs once shared with it allowed.
#include "libUI.h"
