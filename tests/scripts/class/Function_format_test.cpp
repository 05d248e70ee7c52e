/*
 * Runs formatNumber over a table of values and minimum widths: zeros fill from the left, longer
 * input is written in full, and a missing value or width gives an empty string.
 */
#include "Function.h"

#include <gtest/gtest.h>

namespace {

using Value = std::optional<std::variant<long long, std::string>>;

struct FormatCase {
    const char* name;
    Value (*value)();
    std::optional<int> width;
    std::string out;
};

TEST(Function, formatNumber) {
    const FormatCase cases[] = {
        {"42 to 5", [] { return Value(42LL); }, 5, "00042"},
        {"0 to 3", [] { return Value(0LL); }, 3, "000"},
        {"never cut", [] { return Value(345LL); }, 2, "345"},
        {"exact width", [] { return Value(12345LL); }, 5, "12345"},
        {"no width", [] { return Value(7LL); }, std::nullopt, ""},
        {"no value", [] { return Value(); }, 5, ""},
        {"text value", [] { return Value(std::string("42")); }, 4, "0042"},
        {"long text", [] { return Value(std::string("abcdef")); }, 3, "abcdef"},
        {"zero width", [] { return Value(5LL); }, 0, "5"},
        {"negative width", [] { return Value(5LL); }, -3, "5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Function::formatNumber(c.value(), c.width), c.out) << c.name;
    // Plain integers are accepted as well: 9 at width 3 gains two zeros.
    EXPECT_EQ(Function::formatNumber(9, 3), "009");
}

} // namespace
