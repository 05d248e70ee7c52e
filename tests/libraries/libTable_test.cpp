/*
 * Runs libTable::checkExistElement over JSON arrays, objects and plain values, searching each for
 * one value.
 */
#include "libTable.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

struct ExistCase {
    json container;
    json value;
    bool found;
};

TEST(libTable, checkExistElement) {
    // A plain value is never found in itself, even when equal: json(7) has no entries to search.
    const ExistCase cases[] = {
        {json::array({1, 2, 3}), 2, true},
        {json::array({1, 2, 3}), 4, false},
        {json::array({"a", "b"}), "b", true},
        {json::array({"1"}), 1, false}, // a text is not the number it spells
        {json{{"x", 5}, {"y", "z"}}, "z", true},
        {json{{"x", 5}}, "x", false}, // names are not entries
        {json::array(), 1, false},
        {json(7), 7, false}, // not a container
        {json("abc"), "abc", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(libTable::checkExistElement(&c.container, c.value), c.found)
            << c.container << " / " << c.value;
    // The container is passed by pointer, so a null one must be answered as holding nothing.
    EXPECT_FALSE(libTable::checkExistElement(nullptr, 1));
}

} // namespace
