// The editable glyph table of a pixel face (assets/fonts/pixel_glyphs.txt) and the cells it
// draws. The file's own header explains the format.
#pragma once

#include "FontSheet.h"

#include <string>
#include <vector>

namespace fontgen {

struct TableGlyph {
    char32_t codePoint = 0;
    std::vector<std::string> rows; // '.' and '#', all equally long
    int topRow = 0;                // band row of rows[0]; below 0 where a mark stands over a capital
};

struct GlyphTable {
    int dot = 0;          // side of one dot, in pixels
    int cellWidth = 0;    // in pixels
    int cellHeight = 0;   // in pixels
    int bandTop = 0;      // pixel row of the first table row within the cell
    int rows = 0;         // table rows per glyph
    int shadowOffset = 0; // a black copy of the ink this many pixels right and down, under it
    int shadowAlpha = 0;
    std::vector<TableGlyph> glyphs;
};

struct TableResult {
    GlyphTable table;
    std::string error; // "<name>:<line>: <reason>" when the text is not a valid table
};

TableResult parseGlyphTable(const std::string& text, const std::string& name);

// White square dots, the glyph centred across its cell, over its shadow.
std::vector<GlyphCell> drawGlyphTable(const GlyphTable& table);

} // namespace fontgen
