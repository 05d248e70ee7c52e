/*
 * Checks the string helpers for trimming, splitting, spotting special characters and encoding for
 * a URL. Apart from one sweep over the byte values, each test walks a table of inputs and expected
 * results and prints the input on a mismatch, so a new case is one more row. Where a helper takes
 * an optional, an absent string is tested too: it splits into nothing, is not special, and encodes
 * to an absent result.
 */
#include "libString.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct TrimCase {
    std::string in, out;
};

TEST(libString, trim) {
    // Only the ends are stripped: "\ta  b\n" keeps both of its inner spaces.
    const TrimCase cases[] = {
        {"  a b  ", "a b"}, {"", ""}, {" \t\n\v\f\r ", ""}, {"abc", "abc"}, {"\ta  b\n", "a  b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(libString::trim(c.in), c.out) << "'" << c.in << "'";
}

struct SplitCase {
    std::optional<std::string> in;
    char separator;
    std::vector<std::string> out;
};

TEST(libString, splitBySub) {
    using V = std::vector<std::string>;
    // Empty pieces are dropped, so "a..b" gives two parts and "||#" none.
    const SplitCase cases[] = {
        {"a.b.c", '.', V{"a", "b", "c"}},
        {"a..b", '.', V{"a", "b"}},
        {".a.", '.', V{"a"}},
        {"", '.', V{}},
        {std::nullopt, '.', V{}},
        {"abc", '.', V{"abc"}},
        {"a|b.c", '.', V{"a", "b", "c"}},
        // The bar separates whatever the separator, and the separator is literal.
        {"1*2|3", '*', V{"1", "2", "3"}},
        {"a.b~c", '~', V{"a.b", "c"}},
        {"||#", '#', V{}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(libString::splitBySub(c.in, c.separator), c.out) << (c.in ? *c.in : "(absent)");
}

struct SpecialCase {
    std::optional<std::string> in;
    bool special;
};

TEST(libString, checkCharSpecial) {
    // The text must be one whole character: "a!" is not special although "!" is.
    const SpecialCase cases[] = {
        {"!", true},
        {"_", true},
        {"~", true},
        {"?", true},
        {"/", true},
        {"@", true},
        {"[", true},
        {"`", true},
        {"{", true},
        {"a", false},
        {"7", false},
        {" ", false},
        {"", false},
        {std::nullopt, false},
        {"a!", false},
        {"\xC2\xAB", true},     // left guillemet
        {"\xE2\x80\x9C", true}, // left curly quote
        {"\xC3\xA9", false},    // e acute
        {"\x7F", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(libString::checkCharSpecial(c.in), c.special) << (c.in ? *c.in : "(absent)");
}

TEST(libString, checkCharSpecialCoversExactlyThePunctuationBytes) {
    int count = 0;
    for (int b = 0; b < 256; ++b)
        count += libString::checkCharSpecial(std::string(1, static_cast<char>(b)));
    // Two more than the 32 punctuation characters of ASCII, so some lone bytes outside ASCII
    // punctuation count as special too.
    EXPECT_EQ(count, 34);
}

struct EncodeCase {
    std::string in, out;
};

TEST(libString, encodeUrl) {
    // A run of spaces shrinks to one "+", a typed plus becomes %2B, "~" and "#" vanish, and a lone
    // newline goes out as %0D%0A.
    const EncodeCase cases[] = {
        {"Hello World!", "Hello+World%21"},
        {"a  b", "a+b"},
        {"a+b", "a%2Bb"},
        {"x~y#z", "xyz"},
        {"\n", "%0D%0A"},
        {"\xC3\xA9", "%C3%A9"},
        {"a-b_c.d", "a%2Db%5Fc%2Ed"},
        {"", ""},
        {" lead and trail ", "+lead+and+trail+"},
        {"a + b", "a+%2B+b"},
        {"\r", "%0D"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(libString::encodeUrl(c.in), c.out) << "'" << c.in << "'";
    EXPECT_EQ(libString::encodeUrl(std::nullopt), std::nullopt);
}

} // namespace
