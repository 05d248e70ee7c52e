/*
 * Searches the values of a JSON array or object one by one, comparing integers by value whatever
 * their signedness.
 */
#include "libTable.h"

namespace libTable {

bool checkExistElement(const nlohmann::json* container, const nlohmann::json& value) {
    if (!container || !container->is_structured()) return false;
    for (const auto& entry : *container)
        if (entry == value) return true;
    return false;
}

} // namespace libTable
