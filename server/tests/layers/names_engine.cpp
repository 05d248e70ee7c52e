// An engine header by name: the engine is not on the server's include path.
#include <Runtime.h>
