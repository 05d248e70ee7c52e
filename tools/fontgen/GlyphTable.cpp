#include "GlyphTable.h"

#include "Utf8.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace fontgen {

namespace {

bool isRow(const std::string& line) {
    return !line.empty() && line.find_first_not_of(".#") == std::string::npos;
}

// A whole non-negative number below a million, or -1.
int parseCount(const std::string& word) {
    if (word.empty() || word.size() > 6 || word.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoi(word);
}

} // namespace

TableResult parseGlyphTable(const std::string& text, const std::string& name) {
    TableResult result;
    GlyphTable& table = result.table;
    std::set<char32_t> seen;
    std::istringstream in(text);
    std::string line;
    int lineNumber = 0;
    auto fail = [&](const std::string& reason) {
        result.error = name + ":" + std::to_string(lineNumber) + ": " + reason;
        return result;
    };
    auto finishGlyph = [&]() -> bool {
        return table.glyphs.empty() || int(table.glyphs.back().rows.size()) == table.rows;
    };

    while (std::getline(in, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("//", 0) == 0) continue;
        if (line.find_first_not_of(" \t") == std::string::npos) continue;

        if (isRow(line)) {
            if (table.glyphs.empty()) return fail("dot row before the first glyph header");
            TableGlyph& glyph = table.glyphs.back();
            if (int(glyph.rows.size()) == table.rows)
                return fail("glyph has more than " + std::to_string(table.rows) + " rows");
            if (!glyph.rows.empty() && line.size() != glyph.rows.front().size())
                return fail("row is " + std::to_string(line.size()) + " dots wide, the glyph's first row " +
                            std::to_string(glyph.rows.front().size()));
            if (int(line.size()) * table.dot > table.cellWidth) return fail("row is wider than the cell");
            glyph.rows.push_back(line);
            continue;
        }

        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word.rfind("U+", 0) == 0) {
            if (table.dot == 0 || table.rows == 0 || table.cellWidth == 0)
                return fail("glyph before the dot, cell and rows settings");
            if (!finishGlyph())
                return fail("previous glyph has fewer than " + std::to_string(table.rows) + " rows");
            const std::string hex = word.substr(2);
            if (hex.empty() || hex.size() > 6 ||
                hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                return fail("bad code point \"" + word + "\"");
            const auto codePoint = char32_t(std::stoul(hex, nullptr, 16));
            if (codePoint < 0x20 || codePoint > 0x10FFFF) return fail("code point out of range: " + word);
            if (!seen.insert(codePoint).second) return fail("second glyph for " + word);
            table.glyphs.push_back({codePoint, {}});
            continue;
        }

        std::vector<int> values;
        std::string value;
        while (words >> value) {
            values.push_back(parseCount(value));
            if (values.back() < 0) return fail("\"" + value + "\" is not a whole number");
            if (values.back() == 0 && word != "band-top") return fail(word + " must be above 0");
        }
        const std::size_t wanted = word == "cell" || word == "shadow" ? 2 : 1;
        if (word != "dot" && word != "cell" && word != "band-top" && word != "rows" && word != "shadow")
            return fail("unknown line \"" + line + "\"");
        if (values.size() != wanted) return fail(word + " takes " + std::to_string(wanted) + " number(s)");
        if (!table.glyphs.empty()) return fail(word + " after the first glyph");
        if (word == "dot") table.dot = values[0];
        if (word == "cell") {
            table.cellWidth = values[0];
            table.cellHeight = values[1];
        }
        if (word == "band-top") table.bandTop = values[0];
        if (word == "rows") table.rows = values[0];
        if (word == "shadow") {
            if (values[1] > 255) return fail("shadow alpha runs from 1 to 255");
            table.shadowOffset = values[0];
            table.shadowAlpha = values[1];
        }
        if (table.dot && table.rows && table.cellHeight &&
            table.bandTop + table.rows * table.dot > table.cellHeight)
            return fail("the band of rows runs below the cell");
    }
    if (table.glyphs.empty()) return fail("no glyphs");
    if (!finishGlyph()) return fail("last glyph has fewer than " + std::to_string(table.rows) + " rows");
    return result;
}

std::vector<GlyphCell> drawGlyphTable(const GlyphTable& table) {
    std::vector<GlyphCell> cells;
    for (const TableGlyph& glyph : table.glyphs) {
        Image cell = Image::clear(table.cellWidth, table.cellHeight);
        const int left = (table.cellWidth - int(glyph.rows.front().size()) * table.dot) / 2;
        auto paint = [&](int offset, std::uint8_t colour, std::uint8_t alpha) {
            for (int row = 0; row < int(glyph.rows.size()); ++row)
                for (int col = 0; col < int(glyph.rows[row].size()); ++col) {
                    if (glyph.rows[row][col] != '#') continue;
                    const int x0 = left + col * table.dot + offset,
                              y0 = table.bandTop + row * table.dot + offset;
                    // A shadow reaching past the cell edge is cut off there.
                    for (int y = y0; y < std::min(y0 + table.dot, cell.height); ++y)
                        for (int x = x0; x < std::min(x0 + table.dot, cell.width); ++x) {
                            std::uint8_t* p = cell.pixel(x, y);
                            p[0] = p[1] = p[2] = colour;
                            p[3] = alpha;
                        }
                }
        };
        if (table.shadowAlpha > 0) paint(table.shadowOffset, 0, std::uint8_t(table.shadowAlpha));
        paint(0, 255, 255);
        cells.push_back(trimCell(glyphKey(glyph.codePoint), cell));
    }
    return cells;
}

} // namespace fontgen
