/*
 * Spells a code point in two ways: as the key that names its glyph and as the U+ form used in
 * messages.
 */
#include "Utf8.h"

#include "libUtf8.h"

#include <cstdio>

namespace fontgen {

std::string glyphKey(char32_t codePoint) {
    std::string key;
    // Taken as unsigned char, or a byte from 0x80 up could turn negative and put a minus sign into
    // the key.
    for (unsigned char byte : libUtf8::encode(codePoint))
        key += std::to_string(unsigned(byte));
    return key;
}

std::string codePointName(char32_t codePoint) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", unsigned(codePoint));
    return name;
}

} // namespace fontgen
