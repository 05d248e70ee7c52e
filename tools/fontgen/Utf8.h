// Code points as the game's bitmap fonts name them; the codec itself is libUtf8's.
#pragma once

#include <string>

namespace fontgen {

// The decimal values of the character's UTF-8 bytes written one after another: "65" for A,
// "194169" for U+00A9.
std::string glyphKey(char32_t codePoint);

// "U+00A9", as the sources write code points.
std::string codePointName(char32_t codePoint);

} // namespace fontgen
