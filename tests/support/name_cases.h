// Names as players might type them, each with the first check of the name rule it fails and, when
// it passes, the name that is sent and kept. The rule's own test, the upload dialog's and the
// score server's read the same table.
#pragma once

#include "libName.h"

#include <string>
#include <vector>

namespace name_cases {

struct NameCase {
    std::string typed;
    libName::Problem problem;
    std::string name; // trimmed, when it passes
};

inline std::string times(const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += piece;
    return out;
}

inline const std::vector<NameCase>& all() {
    using P = libName::Problem;
    static const std::vector<NameCase> cases = {
        {"", P::empty, ""},
        {" \t \r\n ", P::empty, ""},
        {"Ann", P::none, "Ann"},
        {"  Ann Lee \t", P::none, "Ann Lee"},
        {times("a", 20), P::none, times("a", 20)},
        {times("a", 21), P::tooLong, ""},
        {"  " + times("b", 20) + "  ", P::none, times("b", 20)},
        // Bytes, not letters: six euro signs are 18 bytes, seven are 21.
        {times("\u20ac", 6) + "ab", P::none, times("\u20ac", 6) + "ab"},
        {times("\u20ac", 6) + "abc", P::tooLong, ""},
        {times("\u20ac", 7), P::tooLong, ""},
        {"\u00a3 \u00a5 \u00bf \u00e9", P::none, "\u00a3 \u00a5 \u00bf \u00e9"},
        {"Zo\u00eb \u00c5ngstr\u00f6m", P::none, "Zo\u00eb \u00c5ngstr\u00f6m"},
        // The ends of each run of punctuation (33-47, 58-64, 91-96, 123-126) and the letters and
        // digits beside them.
        {"a!b", P::special, ""},
        {"a/b", P::special, ""},
        {"a0b9", P::none, "a0b9"},
        {"a:b", P::special, ""},
        {"a@b", P::special, ""},
        {"AZaz", P::none, "AZaz"},
        {"a[b", P::special, ""},
        {"a`b", P::special, ""},
        {"a{b", P::special, ""},
        {"a~b", P::special, ""},
        {"Ann-Lee", P::special, ""},
        {"Robert'); DROP TABLE", P::special, ""},
        // The length is checked before the characters, the punctuation before the controls.
        {times("a", 20) + ".", P::tooLong, ""},
        {"a.b\tc", P::special, ""},
        {"tab\tinside", P::unprintable, ""},
        {"line\nbreak", P::unprintable, ""},
        {"del\x7f", P::unprintable, ""},
        {"next\xc2\x85line", P::unprintable, ""},
        {"bad\xc3", P::unprintable, ""},
        {"\xc0\xaf", P::unprintable, ""},        // an overlong "/"
        {"sur\xed\xa0\x80", P::unprintable, ""}, // a surrogate
    };
    return cases;
}

} // namespace name_cases
