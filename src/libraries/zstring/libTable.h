// Membership test over a JSON list or map.
#pragma once

#include <nlohmann/json.hpp>

namespace libTable {
// True if any entry, numbered or named, equals the value; false for a null or non-container.
bool checkExistElement(const nlohmann::json* container, const nlohmann::json& value);
} // namespace libTable
