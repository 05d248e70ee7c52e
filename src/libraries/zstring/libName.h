// Which names a player may send with a score. The upload dialog checks a name before sending it and
// the score service checks it again on arrival; both ask here, so neither takes what the other
// refuses.
#pragma once

#include <cstddef>
#include <string>

namespace libName {

inline constexpr std::size_t maxBytes = 20;

enum class Problem {
    none,
    empty,       // nothing but blanks
    tooLong,     // over maxBytes bytes of UTF-8, not letters
    special,     // ASCII punctuation, which checkCharSpecial refuses
    unprintable, // a control character or a byte that is not UTF-8
};

struct Checked {
    Problem problem = Problem::none;
    std::string name; // trimmed; the one to send and to keep
};

// Trims the blanks at both ends, then checks in this order and stops at the first problem:
// empty, too long, punctuation, control characters and broken UTF-8.
Checked check(const std::string& typed);

} // namespace libName
