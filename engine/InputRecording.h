#pragma once

#include "Runtime.h"

#include <optional>
#include <string>

namespace engine {

// System events by their recorded names; an unknown name reads as the start.
const char* systemName(SystemEventType t);
SystemEventType systemFromName(const std::string& s);
// One record as a line of --record (no newline), and back; nothing for a line that is not one.
std::string recordLine(const InputRecord& in);
std::optional<InputRecord> readRecordLine(const std::string& line);

} // namespace engine
