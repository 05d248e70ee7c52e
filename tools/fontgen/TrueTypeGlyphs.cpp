/*
 * Turns a charset text and a font file into trimmed glyph cells with line metrics. parseCharset
 * reads the text into sizes and an ordered, repeat-free list of code points; renderTrueType takes
 * that Charset and draws each of them with FreeType. Rendering goes in two passes, because the
 * height of the common cell is known only once the glyphs' ink has been measured. Both functions
 * stop at the first fault and report it as text.
 */
#include "TrueTypeGlyphs.h"

#include "Utf8.h"
#include "libUtf8.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>

namespace fontgen {

namespace {

// Six digits at most, so std::stoul can neither throw nor overflow; 110000 still fits in six
// digits and is turned down by the final range check. `out` may have been written even when the
// result is false.
bool parseHex(const std::string& word, char32_t& out) {
    if (word.empty() || word.size() > 6 ||
        word.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    out = char32_t(std::stoul(word, nullptr, 16));
    return out <= 0x10FFFF;
}

} // namespace

CharsetResult parseCharset(const std::string& text, const std::string& name) {
    CharsetResult result;
    Charset& charset = result.charset;
    std::set<char32_t> seen;
    std::istringstream in(text);
    std::string line;
    int lineNumber = 0;
    // Returns a copy of the result with the error filled in. The settings and characters read so
    // far stay in it, so a caller has to look at `error` before using the charset.
    auto fail = [&](const std::string& reason) {
        result.error = name + ":" + std::to_string(lineNumber) + ": " + reason;
        return result;
    };
    // Surrogates are no characters: UTF-8 cannot carry them.
    auto add = [&](char32_t c) {
        if (c >= 0xD800 && c <= 0xDFFF) return false;
        // Control characters are dropped without an error, and a repeat is skipped, so the first
        // mention fixes a character's place in the order.
        if (c >= 0x20 && seen.insert(c).second) charset.codePoints.push_back(c);
        return true;
    };
    auto unreachable = [&](char32_t c) { return fail(codePointName(c) + " is no character"); };

    while (std::getline(in, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A comment counts only when its slashes open the line; an indented one falls through to
        // the unknown-line error.
        if (line.rfind("//", 0) == 0 || line.find_first_not_of(" \t") == std::string::npos) continue;
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "chars") {
            std::string rest;
            // Takes the whole remainder of the line, so characters may be listed with blanks
            // between them. Those blanks are skipped below, which means that the space itself has
            // to come from a range such as "range 20 7E".
            std::getline(words, rest);
            std::u32string chars;
            if (!libUtf8::decode(rest, chars)) return fail("not valid UTF-8");
            for (char32_t c : chars)
                if (c != U' ' && c != U'\t' && !add(c)) return unreachable(c);
        } else if (word == "range") {
            std::string first, last, extra;
            char32_t from = 0, to = 0;
            // Reading `extra` has to fail: a third word after the two code points makes the line
            // invalid. "range 41 5A" passes and adds the 26 capitals.
            if (!(words >> first >> last) || (words >> extra) || !parseHex(first, from) ||
                !parseHex(last, to) || from > to)
                return fail("range takes two hexadecimal code points, the first not above the second");
            for (char32_t c = from; c <= to; ++c)
                if (!add(c)) return unreachable(c);
        } else if (word == "pixel-size" || word == "size" || word == "base") {
            int value = -1;
            std::string extra;
            // The second read catches leftovers: "12.5" gives 12 and then ".5", which is refused.
            // Zero passes here because `base` may be 0; the two sizes are checked for it after the
            // loop. A repeated setting replaces the earlier value.
            if (!(words >> value) || (words >> extra) || value < 0 || value > 10000)
                return fail(word + " takes one whole number");
            if (word == "pixel-size") charset.pixelSize = value;
            if (word == "size") charset.size = value;
            if (word == "base") charset.base = value;
        } else {
            return fail("unknown line \"" + line + "\"");
        }
    }
    // These checks run after the last line, so their errors carry the number of that line, or 0
    // for an empty text.
    if (charset.pixelSize <= 0) return fail("no pixel-size above 0");
    if (charset.size <= 0) return fail("no size above 0");
    if (charset.codePoints.empty()) return fail("no characters");
    return result;
}

std::optional<TrueTypeFont> renderTrueType(const std::string& fontPath, const Charset& charset,
                                           std::string& error) {
    FT_Library rawLibrary = nullptr;
    if (FT_Init_FreeType(&rawLibrary)) {
        error = "cannot start FreeType";
        return std::nullopt;
    }
    // Declared before `face`, so it is destroyed after it: a face has to be released while its
    // library is still alive.
    std::unique_ptr<FT_LibraryRec_, decltype(&FT_Done_FreeType)> library(rawLibrary, FT_Done_FreeType);
    FT_Face rawFace = nullptr;
    if (FT_New_Face(library.get(), fontPath.c_str(), 0, &rawFace)) {
        error = fontPath + ": not a readable font";
        return std::nullopt;
    }
    std::unique_ptr<FT_FaceRec_, decltype(&FT_Done_Face)> face(rawFace, FT_Done_Face);
    if (FT_Set_Pixel_Sizes(face.get(), 0, FT_UInt(charset.pixelSize))) {
        error = fontPath + ": cannot be set to " + std::to_string(charset.pixelSize) + " px";
        return std::nullopt;
    }

    // A copy of what FreeType's glyph slot holds, since the slot is overwritten by the next glyph
    // loaded. `top` counts the rows from the baseline up to the top of the ink, `left` the columns
    // from the pen position to its left edge.
    struct Rendered {
        char32_t codePoint;
        int left, top, advance;
        int width, rows;
        std::vector<std::uint8_t> coverage;
    };
    std::vector<Rendered> rendered;
    auto render = [&](char32_t c) -> bool {
        const FT_UInt index = FT_Get_Char_Index(face.get(), FT_ULong(c));
        // A face without the replacement character gives its own box, glyph 0, for it.
        const bool box = index == 0 && c == U'\uFFFD' && face->num_glyphs > 0;
        // Light hinting snaps heights to the pixel grid but keeps the shapes' own widths.
        if ((index == 0 && !box) || FT_Load_Glyph(face.get(), index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT)) {
            error = fontPath + ": no glyph for " + codePointName(c);
            return false;
        }
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        if (bitmap.width > 0 && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
            error = fontPath + ": " + codePointName(c) + " does not render in grey levels";
            return false;
        }
        // The advance comes in 64ths of a pixel and is rounded to the nearest whole one: 1000 is
        // 15.6 pixels, and (1000 + 32) >> 6 gives 16.
        Rendered r{c,
                   slot->bitmap_left,
                   slot->bitmap_top,
                   int((slot->advance.x + 32) >> 6),
                   int(bitmap.width),
                   int(bitmap.rows),
                   {}};
        // `pitch` is the distance between rows in bytes and may be larger than the width; copying
        // pixel by pixel leaves the padding out.
        for (int y = 0; y < r.rows; ++y)
            for (int x = 0; x < r.width; ++x)
                r.coverage.push_back(bitmap.buffer[y * bitmap.pitch + x]);
        rendered.push_back(std::move(r));
        return true;
    };
    for (char32_t c : charset.codePoints)
        if (!render(c)) return std::nullopt;

    // One common line box from the face's ascender and descender, grown where a glyph reaches
    // beyond them, so that every glyph keeps its place on the baseline.
    const FT_Size_Metrics& metrics = face->size->metrics;
    // Both are rounded up to whole pixels. FreeType's descender is negative below the baseline,
    // hence the sign change: -700 becomes (700 + 63) >> 6 = 11.
    int ascent = int((metrics.ascender + 63) >> 6), descent = int((-metrics.descender + 63) >> 6);
    for (const Rendered& r : rendered) {
        if (r.width == 0) continue;
        ascent = std::max(ascent, r.top);
        // Rows below the baseline: ink of 20 rows with top 15 reaches 5 rows down.
        descent = std::max(descent, r.rows - r.top);
    }

    TrueTypeFont font;
    int space = -1;
    for (const Rendered& r : rendered) {
        if (r.codePoint == U' ') space = r.advance;
        // Ink that starts left of the pen moves the cell's left edge with it. With left -2, width
        // 10 and advance 7, the cell is max(7, 8) + 2 = 10 wide and the ink starts in column 0.
        const int cellLeft = std::min(0, r.left);
        Image cell = Image::clear(std::max(r.advance, r.left + r.width) - cellLeft, ascent + descent);
        // Only the alpha byte is written; the colour stays the white that Image::clear laid down.
        for (int y = 0; y < r.rows; ++y)
            for (int x = 0; x < r.width; ++x)
                cell.pixel(r.left - cellLeft + x, ascent - r.top + y)[3] =
                    r.coverage[std::size_t(y * r.width + x)];
        font.glyphs.push_back(trimCell(glyphKey(r.codePoint), cell));
    }
    // The space's advance goes into the font info, so a charset without a space cannot give a
    // complete font.
    if (space < 0) {
        error = "the charset has no space";
        return std::nullopt;
    }
    // Half the line step, the step never shorter than a cell so that lines cannot overlap.
    const int step = std::max(int((metrics.height + 63) >> 6), ascent + descent);
    // Rounded up, so that twice the stored value never falls short of the step: 67 gives 34, and 2
    // * 34 = 68.
    font.info = {(step + 1) / 2, charset.base, space, charset.size};
    return font;
}

} // namespace fontgen
