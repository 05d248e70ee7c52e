/*
 * Runs the shared table of typed names through libName::check and compares the verdict on each.
 */
#include "libName.h"
#include "support/name_cases.h"

#include <gtest/gtest.h>

namespace {

TEST(libName, EachNameFailsItsFirstCheckOrPassesTrimmed) {
    for (const auto& c : name_cases::all()) {
        SCOPED_TRACE("'" + c.typed + "'");
        const auto checked = libName::check(c.typed);
        EXPECT_EQ(static_cast<int>(checked.problem), static_cast<int>(c.problem));
        // A refused name has only its problem compared.
        if (c.problem == libName::Problem::none) {
            EXPECT_EQ(checked.name, c.name);
        }
    }
}

} // namespace
