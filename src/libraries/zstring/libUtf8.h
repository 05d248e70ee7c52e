// UTF-8 for the game, the score server and the font tool: letters of a text (splitting, counting,
// cleaning, ASCII-only case, shortening with dots), its checks, and code points.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace libUtf8 {

// The text cut into letters. A well-formed UTF-8 sequence is one letter; every byte that starts
// none is a letter of its own, so dropping the last letter of valid UTF-8 leaves valid UTF-8.
std::vector<std::string> splitLetters(const std::string& text);
size_t countLetters(const std::string& text);
// Byte length of the last letter, 0 for the empty text.
size_t lastLetterLength(const std::string& text);
// The text without its last letter.
std::string dropLastLetter(const std::string& text);
// Byte length of the well-formed sequence that starts at byte i, 0 where none starts there (no
// overlong forms, no surrogates, nothing beyond U+10FFFF).
size_t sequenceLength(const std::string& text, size_t i);
bool isValid(const std::string& text);
// C0 controls, DEL and C1 controls, line breaks and tabs among them, are the characters that
// draw nothing; `length` is the byte length of the character at `start`.
bool isControl(const std::string& text, size_t start, size_t length);
bool hasControl(const std::string& text);
// Keeps the well-formed sequences that draw something: bytes that start no sequence and control
// characters (line breaks and tabs included) are left out. Outside text passes through here
// before it reaches a one-line field.
std::string clean(const std::string& text);
// Only ASCII letters change; every other byte is kept as it is.
std::string upper(const std::string& text);
std::string lower(const std::string& text);
// The text unchanged when it has at most n letters; otherwise its first letters, trailing spaces
// dropped, followed by dots, all within n letters ("..." counts 3; fewer dots when n < 3, and at
// least one).
std::string splitAddDot(const std::string& text, int n);

std::string encode(char32_t codePoint);
// Appends the code points of a text; false when it is not valid UTF-8.
bool decode(const std::string& text, std::u32string& out);

} // namespace libUtf8
