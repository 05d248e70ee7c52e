// What zlibs may see: its own libraries, zstring and the engine.
#include "libBmf.h"
#include "libName.h"
#include "libUtf8.h"

#include <Runtime.h>
