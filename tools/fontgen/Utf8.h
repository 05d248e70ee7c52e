// Code points as the game's bitmap fonts name them.
#pragma once

#include <string>

namespace fontgen {

std::string utf8Encode(char32_t codePoint);

// The decimal values of the character's UTF-8 bytes written one after another: "65" for A,
// "194169" for U+00A9.
std::string glyphKey(char32_t codePoint);

// "U+00A9", as the sources write code points.
std::string codePointName(char32_t codePoint);

// Code points of a UTF-8 text; false when it is not valid UTF-8.
bool utf8Decode(const std::string& text, std::u32string& out);

} // namespace fontgen
