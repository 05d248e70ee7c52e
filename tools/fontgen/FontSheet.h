// Turns glyph cells into a font's sheet picture and its descriptor: every glyph's ink is
// trimmed, packed into one power-of-two sheet and listed as a frame, the frames numbered from 1
// in the text order of their glyph keys.
#pragma once

#include "Image.h"

#include <optional>
#include <string>
#include <vector>

namespace fontgen {

// One glyph: the trimmed ink and where it lies in the glyph's full cell.
struct GlyphCell {
    std::string key; // glyph key, see glyphKey
    int cellWidth = 0;
    int cellHeight = 0;
    Image ink; // never empty: a glyph without ink keeps one transparent pixel
    int inkX = 0;
    int inkY = 0;
};

// Cuts the ink of a full cell picture down to the smallest rectangle holding every pixel
// that is not fully transparent.
GlyphCell trimCell(std::string key, const Image& cell);

struct Size {
    int width = 0;
    int height = 0;
};

struct Point {
    int x = 0;
    int y = 0;
};

// Places the rectangles, in the order given, into a width x height area, at least `gutter`
// pixels apart; empty when they do not all fit.
std::optional<std::vector<Point>> packRects(const std::vector<Size>& sizes, int width, int height,
                                            int gutter);

// The metrics block of a descriptor (left out for fonts that keep the defaults).
struct FontInfo {
    int lineHeight = 0;
    int base = 0;
    int space = 0;
    int size = 0;
};

struct FontSheet {
    Image picture;
    std::string descriptor; // JSON text
};

inline constexpr int sheetGutter = 2;

// Packs the glyphs into a sheet of exactly `size` (when given) or else the smallest that holds
// them, a power of two wide and that, half or one and a half times as high; empty when they do
// not fit. Keys must be unique; glyphs drawn alike share one frame.
std::optional<FontSheet> buildSheet(std::vector<GlyphCell> glyphs, std::optional<Size> size,
                                    const std::optional<FontInfo>& info);

// Writes "<prefix>.json" and "<prefix>.png", creating the directory if needed.
bool writeFontSheet(const FontSheet& sheet, const std::string& prefix, std::string& error);

} // namespace fontgen
