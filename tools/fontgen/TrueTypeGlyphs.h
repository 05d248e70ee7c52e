// A proportional bitmap font cut from a TrueType face: its glyph set and rendering size come
// from a charset file (assets/fonts/arial_charset.txt explains the format).
#pragma once

#include "FontSheet.h"

#include <optional>
#include <string>
#include <vector>

namespace fontgen {

struct Charset {
    int pixelSize = 0;                // em size handed to FreeType
    int size = 0;                     // the font's nominal size in the descriptor
    int base = 0;                     // gap after every glyph in the descriptor
    std::vector<char32_t> codePoints; // in file order, no repeats
};

struct CharsetResult {
    Charset charset;
    std::string error; // "<name>:<line>: <reason>" when the text is not a valid charset
};

CharsetResult parseCharset(const std::string& text, const std::string& name);

struct TrueTypeFont {
    std::vector<GlyphCell> glyphs;
    FontInfo info;
};

// Every glyph gets a cell as wide as its advance (widened where ink overhangs it) and as high
// as the common line, white ink with its coverage as alpha. Empty with `error` set when the
// face cannot be read or lacks a character.
std::optional<TrueTypeFont> renderTrueType(const std::string& fontPath, const Charset& charset,
                                           std::string& error);

} // namespace fontgen
