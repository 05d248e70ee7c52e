/*
 * Reads letters drawn as rows of '.' and '#' from a text table and paints them into glyph cells.
 * parseGlyphTable works line by line and stops at the first fault: settings must come before the
 * first glyph, and a letter made from another needs its base and marks above it. A dot row has no
 * name of its own, so it belongs to the mark or glyph whose header came last. drawGlyphTable
 * enlarges each dot to a square, centres the letter and hands the cell to trimCell; it relies on
 * the row widths and limits that parsing has checked.
 */
#include "GlyphTable.h"

#include "Utf8.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

namespace fontgen {

namespace {

bool isRow(const std::string& line) {
    return !line.empty() && line.find_first_not_of(".#") == std::string::npos;
}

// A whole non-negative number below a million, or -1.
int parseCount(const std::string& word) {
    // Six digits at most, so std::stoi can neither overflow nor meet a sign.
    if (word.empty() || word.size() > 6 || word.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoi(word);
}

// A mark as the table draws it, and where it goes on the letter it is put on.
struct Mark {
    enum class Place { Above, Below, BelowRight, After } place = Place::Above;
    // The rows are equally wide, and there is at least one by the time a made letter uses the
    // mark; compose takes the first row as the width.
    std::vector<std::string> rows;
};

bool placeOf(const std::string& word, Mark::Place& place) {
    if (word == "above")
        place = Mark::Place::Above;
    else if (word == "below")
        place = Mark::Place::Below;
    else if (word == "below-right")
        place = Mark::Place::BelowRight;
    else if (word == "after")
        place = Mark::Place::After;
    else
        return false;
    return true;
}

// The digits are checked first because std::stoul would throw on none and stop quietly at a wrong
// one. A value out of range is still written to `out`, so only the return value counts.
bool parseCodePoint(const std::string& word, char32_t& out) {
    if (word.rfind("U+", 0) != 0) return false;
    const std::string hex = word.substr(2);
    if (hex.empty() || hex.size() > 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    out = char32_t(std::stoul(hex, nullptr, 16));
    return out >= 0x20 && out <= 0x10FFFF;
}

// The base's dots with each mark set beside its ink, one empty row above the letter for a mark
// over it, touching it for one below, one empty column after it for one behind it.
std::string compose(const TableGlyph& base, const std::vector<const Mark*>& marks, TableGlyph& out) {
    // Rows count from the top of the band and may become negative above it. Dots of a mark join
    // the set, so they count as ink for the marks after it.
    std::set<std::pair<int, int>> dots; // (band row, column)
    int width = int(base.rows.front().size());
    for (int r = 0; r < int(base.rows.size()); ++r)
        for (int c = 0; c < width; ++c)
            if (base.rows[r][c] == '#') dots.insert({base.topRow + r, c});
    if (dots.empty()) return "a mark needs a letter with ink";
    // The box starts as the base's whole grid, blank margins included, and can only grow.
    int top = base.topRow, bottom = base.topRow + int(base.rows.size()) - 1, left = 0, right = width - 1;
    for (const Mark* mark : marks) {
        // Measured anew for each mark, so a second mark above stacks on the first instead of
        // covering it. `dots` is not empty, so these start values are always replaced.
        int inkTop = 1 << 20, inkBottom = -(1 << 20), inkLeft = 1 << 20, inkRight = -(1 << 20);
        for (auto [r, c] : dots) {
            inkTop = std::min(inkTop, r);
            inkBottom = std::max(inkBottom, r);
            inkLeft = std::min(inkLeft, c);
            inkRight = std::max(inkRight, c);
        }
        const int h = int(mark->rows.size()), w = int(mark->rows.front().size());
        int row0 = 0, col0 = 0;
        switch (mark->place) {
        case Mark::Place::Above:
            // With the ink top at row 2, a mark 2 high starts at row -1 and fills rows -1 and 0,
            // leaving row 1 empty.
            row0 = inkTop - 1 - h;
            // Centred over the ink, not the grid: for ink in columns 1 to 5, a mark 3 wide starts
            // at (1 + 5 + 1 - 3) / 2 = 2.
            col0 = (inkLeft + inkRight + 1 - w) / 2;
            break;
        case Mark::Place::Below:
            row0 = inkBottom + 1;
            col0 = (inkLeft + inkRight + 1 - w) / 2;
            break;
        case Mark::Place::BelowRight:
            row0 = inkBottom + 1;
            // The mark's last column lies under the ink's last column.
            col0 = inkRight + 1 - w;
            break;
        case Mark::Place::After:
            row0 = inkTop;
            col0 = inkRight + 2;
            break;
        }
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                if (mark->rows[r][c] == '#') dots.insert({row0 + r, col0 + c});
        top = std::min(top, row0);
        bottom = std::max(bottom, row0 + h - 1);
        left = std::min(left, col0);
        right = std::max(right, col0 + w - 1);
    }
    out.topRow = top;
    // The new grid begins at `top` and `left`, so a mark reaching column -1 moves the whole letter
    // one column to the right in it; `topRow` keeps the vertical shift.
    out.rows.assign(std::size_t(bottom - top + 1), std::string(std::size_t(right - left + 1), '.'));
    for (auto [r, c] : dots)
        out.rows[std::size_t(r - top)][std::size_t(c - left)] = '#';
    return "";
}

} // namespace

TableResult parseGlyphTable(const std::string& text, const std::string& name) {
    TableResult result;
    GlyphTable& table = result.table;
    std::set<char32_t> seen;
    std::map<std::string, Mark> marks;
    Mark* markRows = nullptr; // the mark whose rows are being read, if any
    std::istringstream in(text);
    std::string line;
    int lineNumber = 0;
    // Reads `lineNumber` when called, so it names the line being worked on. The returned copy
    // still holds the glyphs read before the fault.
    auto fail = [&](const std::string& reason) {
        result.error = name + ":" + std::to_string(lineNumber) + ": " + reason;
        return result;
    };
    // A made letter may be taller than the band, and is whole when it is made.
    auto finishGlyph = [&]() -> bool {
        return table.glyphs.empty() || int(table.glyphs.back().rows.size()) >= table.rows;
    };

    while (std::getline(in, line)) {
        ++lineNumber;
        // A file with Windows line ends leaves this character behind, and isRow would then refuse
        // each dot row.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("//", 0) == 0) continue;
        if (line.find_first_not_of(" \t") == std::string::npos) continue;

        if (isRow(line)) {
            if (markRows) {
                if (!markRows->rows.empty() && line.size() != markRows->rows.front().size())
                    return fail("mark row is " + std::to_string(line.size()) + " dots wide, its first row " +
                                std::to_string(markRows->rows.front().size()));
                markRows->rows.push_back(line);
                continue;
            }
            if (table.glyphs.empty()) return fail("dot row before the first glyph header");
            TableGlyph& glyph = table.glyphs.back();
            // This also refuses a dot row after a made letter, which has its full number of rows
            // from the start.
            if (int(glyph.rows.size()) >= table.rows)
                return fail("glyph has more than " + std::to_string(table.rows) + " rows");
            if (!glyph.rows.empty() && line.size() != glyph.rows.front().size())
                return fail("row is " + std::to_string(line.size()) + " dots wide, the glyph's first row " +
                            std::to_string(glyph.rows.front().size()));
            // With dots of 4 pixels and a cell 30 wide, 7 dots take 28 and fit, while 8 take 32
            // and do not.
            if (int(line.size()) * table.dot > table.cellWidth) return fail("row is wider than the cell");
            glyph.rows.push_back(line);
            continue;
        }

        std::istringstream words(line);
        std::string word;
        words >> word;
        // Only lines that are not dot rows get here, so the mark's drawing has ended. Clearing the
        // pointer sends the next rows to a glyph again.
        if (markRows && markRows->rows.empty()) return fail("mark without rows");
        markRows = nullptr;
        if (word == "mark") {
            std::string name, place, extra;
            Mark mark;
            if (!(words >> name >> place) || (words >> extra) || !placeOf(place, mark.place))
                return fail("mark takes a name and above, below, below-right or after");
            // Checked before the mark takes over the dot rows, since the previous glyph could not
            // receive its missing ones afterwards.
            if (!finishGlyph())
                return fail("previous glyph has fewer than " + std::to_string(table.rows) + " rows");
            if (marks.count(name)) return fail("second mark " + name);
            // A std::map does not move its entries when others are added, so this pointer and
            // those in `used` stay valid.
            markRows = &(marks[name] = mark);
            continue;
        }
        std::string second, baseWord;
        // Reading `second` twice skips the first word. A separate stream is used so that `words`
        // still stands just behind that word for whichever branch follows.
        std::istringstream(line) >> second >> second >> baseWord;
        // "U+00C9 = U+0045 acute": a letter made of another and marks; no marks, the same glyph.
        // ("U+003D =" is the header of the equals sign.)
        if (word.rfind("U+", 0) == 0 && second == "=" && baseWord.rfind("U+", 0) == 0) {
            char32_t codePoint = 0, baseCode = 0;
            std::string markName;
            // Steps over "=" and the base, so the loop below reads mark names only.
            words >> second >> baseWord;
            if (!parseCodePoint(word, codePoint) || !parseCodePoint(baseWord, baseCode))
                return fail("a made letter reads U+XXXX = U+YYYY and its marks");
            if (!finishGlyph())
                return fail("previous glyph has fewer than " + std::to_string(table.rows) + " rows");
            // Drawn and made letters share `seen`, so a code point can be defined only once,
            // whichever way.
            if (!seen.insert(codePoint).second) return fail("second glyph for " + word);
            auto base = std::find_if(table.glyphs.begin(), table.glyphs.end(),
                                     [&](const TableGlyph& g) { return g.codePoint == baseCode; });
            if (base == table.glyphs.end()) return fail(baseWord + " is not drawn above this line");
            std::vector<const Mark*> used;
            while (words >> markName) {
                auto it = marks.find(markName);
                if (it == marks.end()) return fail("no mark " + markName + " above this line");
                used.push_back(&it->second);
            }
            // Copies the base, which is all a letter without marks needs. The copy is complete
            // before push_back, which may move the vector's contents and leave `base` dangling.
            TableGlyph made{codePoint, base->rows, base->topRow};
            if (!used.empty()) {
                if (const std::string fault = compose(*base, used, made); !fault.empty()) return fail(fault);
                if (int(made.rows.front().size()) * table.dot > table.cellWidth)
                    return fail(word + " is wider than the cell");
                // `topRow` may be negative here: with band-top 10 and dots of 2 pixels, row -5
                // starts at 0 and still fits, while row -6 starts at -2 and fails.
                if (table.bandTop + made.topRow * table.dot < 0 ||
                    table.bandTop + (made.topRow + int(made.rows.size())) * table.dot > table.cellHeight)
                    return fail(word + " runs out of the cell");
            }
            table.glyphs.push_back(std::move(made));
            // Complete already: the rows check below must not wait for more.
            continue;
        }
        if (word.rfind("U+", 0) == 0) {
            // The row checks depend on these settings. A made letter needs no such test, because
            // its base has already passed it.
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
        // Rows already read were checked against the old settings, so a later change could leave
        // letters that no longer fit.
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
        // Settings may come in any order, so the test runs after each one, as soon as the values
        // it needs are known. Band-top 4 with 10 rows of 3 pixels ends at 34 and is refused in a
        // cell 32 high.
        if (table.dot && table.rows && table.cellHeight &&
            table.bandTop + table.rows * table.dot > table.cellHeight)
            return fail("the band of rows runs below the cell");
    }
    if (table.glyphs.empty()) return fail("no glyphs");
    // Other glyphs are checked when the next header arrives; the last one has none after it.
    if (!finishGlyph()) return fail("last glyph has fewer than " + std::to_string(table.rows) + " rows");
    return result;
}

std::vector<GlyphCell> drawGlyphTable(const GlyphTable& table) {
    std::vector<GlyphCell> cells;
    for (const TableGlyph& glyph : table.glyphs) {
        Image cell = Image::clear(table.cellWidth, table.cellHeight);
        // Parsing refuses rows wider than the cell, so this is not negative. In a cell 32 wide, 7
        // dots of 4 pixels leave a margin of 2 on the left.
        const int left = (table.cellWidth - int(glyph.rows.front().size()) * table.dot) / 2;
        auto paint = [&](int offset, std::uint8_t colour, std::uint8_t alpha) {
            for (int row = 0; row < int(glyph.rows.size()); ++row)
                for (int col = 0; col < int(glyph.rows[row].size()); ++col) {
                    if (glyph.rows[row][col] != '#') continue;
                    // The offset moves the drawing right and down by the same amount, in pixels
                    // and not in dots.
                    const int x0 = left + col * table.dot + offset,
                              y0 = table.bandTop + (glyph.topRow + row) * table.dot + offset;
                    // A shadow reaching past the cell edge is cut off there.
                    for (int y = y0; y < std::min(y0 + table.dot, cell.height); ++y)
                        for (int x = x0; x < std::min(x0 + table.dot, cell.width); ++x) {
                            std::uint8_t* p = cell.pixel(x, y);
                            p[0] = p[1] = p[2] = colour;
                            p[3] = alpha;
                        }
                }
        };
        // The shadow goes first because paint replaces pixels and does not blend them: where both
        // fall, the white letter must win.
        if (table.shadowAlpha > 0) paint(table.shadowOffset, 0, std::uint8_t(table.shadowAlpha));
        paint(0, 255, 255);
        // The shadow has alpha too, so trimCell keeps it as part of the ink.
        cells.push_back(trimCell(glyphKey(glyph.codePoint), cell));
    }
    return cells;
}

} // namespace fontgen
