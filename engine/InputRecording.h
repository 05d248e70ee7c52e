#pragma once

#include "Runtime.h"

#include <string>

namespace engine {

// System events by their recorded names; an unknown name reads as the start.
const char* systemName(SystemEventType t);
SystemEventType systemFromName(const std::string& s);

} // namespace engine
