// What the server may see: its own headers and zstring.
#include "Protocol.h"
#include "libName.h"
#include "libUtf8.h"
