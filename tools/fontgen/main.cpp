// fontgen: builds the game's bitmap fonts (descriptor + sheet picture) from their sources.
//
//   fontgen pixel GLYPH_TABLE OUT_PREFIX             the pixel face, on the smallest sheet that holds it
//   fontgen truetype FONT_FILE CHARSET OUT_PREFIX    a proportional font cut from a TrueType face
//
// Writes OUT_PREFIX.json and OUT_PREFIX.png. Exits with 1 and a message naming the file on
// any fault.
#include "FontSheet.h"
#include "GlyphTable.h"
#include "TrueTypeGlyphs.h"
#include "Utf8.h"

#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

int usage() {
    std::cerr << "usage: fontgen pixel GLYPH_TABLE OUT_PREFIX\n"
                 "       fontgen truetype FONT_FILE CHARSET OUT_PREFIX\n";
    return 2;
}

int failure(const std::string& message) {
    std::cerr << "fontgen: " << message << "\n";
    return 1;
}

bool readText(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return true;
}

int write(const std::optional<fontgen::FontSheet>& sheet, const std::string& prefix,
          const std::string& source) {
    if (!sheet) return failure(source + ": the glyphs do not fit on the sheet");
    std::string error;
    if (!fontgen::writeFontSheet(*sheet, prefix, error)) return failure(error);
    return 0;
}

// The game's pixel face holds at least the printable ASCII characters, U+00A9 and the box
// U+FFFD that stands in for whatever else it lacks.
std::string checkPixelSet(const fontgen::GlyphTable& table) {
    std::set<char32_t> wanted{U'\u00A9', U'\uFFFD'};
    for (char32_t c = 0x20; c <= 0x7E; ++c)
        wanted.insert(c);
    for (const fontgen::TableGlyph& glyph : table.glyphs)
        wanted.erase(glyph.codePoint);
    if (!wanted.empty()) return "no glyph for " + fontgen::codePointName(*wanted.begin());
    return "";
}

int makePixel(const std::string& tablePath, const std::string& prefix) {
    std::string text;
    if (!readText(tablePath, text)) return failure(tablePath + ": cannot be read");
    fontgen::TableResult parsed = fontgen::parseGlyphTable(text, tablePath);
    if (!parsed.error.empty()) return failure(parsed.error);
    if (const std::string fault = checkPixelSet(parsed.table); !fault.empty())
        return failure(tablePath + ": " + fault);
    // The game's pixel face keeps every metric at its default, so its descriptor has no info.
    return write(fontgen::buildSheet(fontgen::drawGlyphTable(parsed.table), std::nullopt, std::nullopt),
                 prefix, tablePath);
}

int makeTrueType(const std::string& fontPath, const std::string& charsetPath, const std::string& prefix) {
    std::string text;
    if (!readText(charsetPath, text)) return failure(charsetPath + ": cannot be read");
    fontgen::CharsetResult parsed = fontgen::parseCharset(text, charsetPath);
    if (!parsed.error.empty()) return failure(parsed.error);
    std::string error;
    std::optional<fontgen::TrueTypeFont> font = fontgen::renderTrueType(fontPath, parsed.charset, error);
    if (!font) return failure(charsetPath + ": " + error);
    return write(fontgen::buildSheet(std::move(font->glyphs), std::nullopt, font->info), prefix, fontPath);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "pixel") return makePixel(args[1], args[2]);
    if (args.size() == 4 && args[0] == "truetype") return makeTrueType(args[1], args[2], args[3]);
    return usage();
}
