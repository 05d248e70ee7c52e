// Checks the generated fonts as the game will read them, and the generator's handling of
// damaged sources.
#include "GlyphTable.h"
#include "Png.h"
#include "Utf8.h"
#include "libUtf8.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Reads in binary so that PNG bytes arrive unchanged. A file that cannot be opened gives an empty
// string, not an error, so callers that compare contents have to rule out emptiness themselves.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

struct Font {
    json descriptor;
    fontgen::Image sheet;
};

// Loads <name>.json and <name>.png from the build's output directory. A missing or malformed
// descriptor makes json::parse throw; an unreadable sheet only records a failure and leaves a
// picture of 0 by 0, because gtest's ASSERT macros cannot be used in a function that returns a
// value.
Font loadFont(const std::string& name) {
    const fs::path prefix = fs::path(FONTGEN_OUT) / name;
    Font font;
    font.descriptor = json::parse(readFile(prefix.string() + ".json"));
    std::string error;
    std::optional<fontgen::Image> sheet = fontgen::readPng(prefix.string() + ".png", error);
    EXPECT_TRUE(sheet) << error;
    if (sheet) font.sheet = std::move(*sheet);
    return font;
}

// Loaded at the first call and then shared by the tests of this process, which therefore get it as
// const.
const Font& pixel() {
    static const Font font = loadFont("pixel");
    return font;
}

const Font& arial() {
    static const Font font = loadFont("arial");
    return font;
}

// The game's cutting of a text into glyph keys: whole UTF-8 characters.
std::vector<std::string> cutKeys(const std::string& text) {
    std::vector<std::string> keys;
    // Continuation bytes still owed to the last key. While some are owed, a byte in 0x80 to 0xBF
    // joins that key; another byte starts a new one. "A©" is 65, 194, 169 and gives the keys "65"
    // and "194169".
    int missing = 0;
    for (unsigned char byte : text) {
        if (missing > 0 && byte >= 0x80 && byte <= 0xBF) {
            keys.back() += std::to_string(byte);
            --missing;
            continue;
        }
        keys.push_back(std::to_string(byte));
        // The lead byte tells how many bytes follow. ASCII, a stray continuation byte and values
        // that cannot lead a character get 0 and so stand as a key of their own.
        missing = byte >= 0xC2 && byte <= 0xDF   ? 1
                  : byte >= 0xE0 && byte <= 0xEF ? 2
                  : byte >= 0xF0 && byte <= 0xF4 ? 3
                                                 : 0;
    }
    return keys;
}

// The letters a face for names must hold: Latin-1's and Latin Extended-A's, and Greek and
// Cyrillic as far as the arial source face has them.
std::vector<char32_t> nameLetters() {
    std::vector<char32_t> letters;
    auto range = [&](char32_t a, char32_t b) {
        for (char32_t c = a; c <= b; ++c)
            letters.push_back(c);
    };
    // The ranges leave out what is no letter: 0xD7 and 0xF7 are the multiplication and division
    // signs, 0x387 is a punctuation mark, and 0x38B, 0x38D and 0x3A2 are unassigned.
    range(0xC0, 0xD6);
    range(0xD8, 0xF6);
    range(0xF8, 0x17F);
    range(0x386, 0x386);
    range(0x388, 0x38A);
    range(0x38C, 0x38C);
    range(0x38E, 0x3A1);
    range(0x3A3, 0x3CE);
    range(0x400, 0x45F);
    range(0x490, 0x491);
    return letters;
}

// frameIndex counts from 1 while the frames array counts from 0, hence the - 1. The key has to be
// present: looking up a missing key in a const json object is undefined, so tests assert its
// presence first where it is in doubt.
const json& frameOf(const Font& font, const std::string& key) {
    return font.descriptor["sheet"]["frames"][font.descriptor["frameIndex"][key].get<std::size_t>() - 1];
}

// Runs the generator through the shell with its error output sent to `errors`, which each run
// overwrites. Gives the exit code, or -1, which no exit code can be, when the shell did not end
// normally.
int run(const std::string& arguments, const fs::path& errors) {
    const int status =
        std::system((std::string(FONTGEN_EXE) + " " + arguments + " 2>" + errors.string()).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives each test an empty place to write to. The process id in the name keeps test processes that
// run side by side apart, and the directory is removed with its contents after the test.
class Scratch : public testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("fontgen_tests_" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

} // namespace

TEST(PixelFont, HoldsAsciiTheBoxAndTheLettersOfNamesNumberedInKeyOrder) {
    const json& d = pixel().descriptor;
    std::vector<char32_t> wanted = nameLetters();
    for (char32_t c = 32; c <= 126; ++c)
        wanted.push_back(c);
    wanted.push_back(U'\u00A9');
    wanted.push_back(U'\uFFFD');
    for (char32_t c : wanted)
        EXPECT_TRUE(d["frameIndex"].contains(fontgen::glyphKey(c))) << fontgen::codePointName(c);

    // Frames are numbered by the first of their keys in text order; letters drawn alike share one.
    std::vector<std::string> keys;
    for (const auto& [key, number] : d["frameIndex"].items())
        keys.push_back(key);
    // Text order, not numeric order: "100" comes before "32", which is why the letter d, key 100,
    // is expected to hold frame 1 below.
    std::sort(keys.begin(), keys.end());
    // The number that the next new frame must have. Going through the sorted keys, each one either
    // opens frame `next` or reuses a lower number; a higher one would mean a gap or a wrong order.
    // At the end next - 1 is the number of frames in use and has to match the sheet.
    int next = 1;
    for (const std::string& key : keys) {
        const int number = d["frameIndex"][key];
        EXPECT_LE(number, next) << key;
        if (number == next) ++next;
    }
    EXPECT_EQ(next - 1, int(d["sheet"]["frames"].size()));
    EXPECT_EQ(d["frameIndex"]["100"], 1);
    EXPECT_EQ(d["frameIndex"]["206145"], d["frameIndex"]["65"]);     // Greek Alpha is the A
    EXPECT_EQ(d["frameIndex"]["208144"], d["frameIndex"]["65"]);     // and so is Cyrillic A
    EXPECT_NE(d["frameIndex"]["195137"], d["frameIndex"]["69"]);     // E acute is not the E
    EXPECT_NE(d["frameIndex"]["195137"], d["frameIndex"]["195136"]); // nor the E grave
    EXPECT_FALSE(d.contains("info"));
}

// A made letter is its base with the mark's ink above it, taller than the base, in the same cell.
TEST(PixelFont, AnAccentedCapitalIsItsLetterWithTheMarkAbove) {
    // Keys 69 and 195137 are E and É, the latter being the bytes C3 89 in UTF-8.
    const json &e = frameOf(pixel(), "69"), &eAcute = frameOf(pixel(), "195137");
    EXPECT_EQ(eAcute["sourceWidth"], e["sourceWidth"]);
    // Rows count downwards, so a smaller sourceY lies higher in the cell.
    EXPECT_LT(eAcute["sourceY"].get<int>(), e["sourceY"].get<int>() - 20);
    // sourceY plus height is the lower edge of the ink. Equal edges show that the mark only added
    // rows on top and did not push the letter off its line.
    EXPECT_EQ(eAcute["sourceY"].get<int>() + eAcute["height"].get<int>(),
              e["sourceY"].get<int>() + e["height"].get<int>());
}

TEST(PixelFont, IsMonospacedAndOnlyTheSpaceIsBlank) {
    const Font& font = pixel();
    for (const auto& [key, number] : font.descriptor["frameIndex"].items()) {
        const json& f = font.descriptor["sheet"]["frames"][number.get<std::size_t>() - 1];
        EXPECT_EQ(f["sourceWidth"], 160) << key;
        EXPECT_EQ(f["sourceHeight"], 260) << key;
        // Counts fully opaque pixels only, so a glyph of which nothing but a half-transparent
        // shadow was drawn would not pass as inked.
        int opaque = 0;
        for (int y = 0; y < f["height"]; ++y)
            for (int x = 0; x < f["width"]; ++x)
                opaque += font.sheet.alpha(f["x"].get<int>() + x, f["y"].get<int>() + y) == 255;
        if (key == "32")
            EXPECT_EQ(opaque, 0);
        else
            EXPECT_GT(opaque, 0) << key;
    }
}

// The parameter is a font's name. The test below takes "pixel" for the pixel font and any other
// name for arial, so a third font needs its own branch there as well as a value in the
// instantiation.
class EachFont : public testing::TestWithParam<const char*> {};

// Every frame lies in the sheet and in its cell, holds its ink tightly, keeps the gutter to
// the others, and nothing is drawn outside the frames.
TEST_P(EachFont, FramesAreTightDisjointAndInsideSheetAndCell) {
    const Font& font = std::string(GetParam()) == "pixel" ? pixel() : arial();
    const json& sheet = font.descriptor["sheet"];
    const int width = sheet["sheetContentWidth"], height = sheet["sheetContentHeight"];
    // Fatal on purpose: the loops below index the picture with the descriptor's size, and a
    // smaller picture would be read past its end.
    ASSERT_EQ(font.sheet.width, width);
    ASSERT_EQ(font.sheet.height, height);
    // Every frame is some glyph's; glyphs drawn alike may share one.
    std::set<int> named;
    // Collects the distinct frame numbers. If there are as many as there are frames, the lowest is
    // 1 and the highest is the count, then the numbers are exactly 1 to n with no gap and no frame
    // without a key.
    for (const auto& [key, number] : font.descriptor["frameIndex"].items())
        named.insert(number.get<int>());
    EXPECT_EQ(named.size(), sheet["frames"].size());
    EXPECT_EQ(*named.begin(), 1);
    EXPECT_EQ(*named.rbegin(), int(sheet["frames"].size()));

    // One flag for each pixel of the sheet, set for those inside a frame, so that the last loop
    // can look for ink anywhere else.
    std::vector<bool> covered(std::size_t(width) * std::size_t(height));
    std::vector<std::array<int, 4>> rects;
    for (const json& f : sheet["frames"]) {
        const int x = f["x"], y = f["y"], w = f["width"], h = f["height"];
        // Fatal as well, since the pixel loops further down rely on the frame lying inside the
        // sheet.
        ASSERT_TRUE(x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= width && y + h <= height) << f;
        ASSERT_TRUE(f["sourceX"] >= 0 && f["sourceY"] >= 0) << f;
        ASSERT_LE(f["sourceX"].get<int>() + w, f["sourceWidth"].get<int>()) << f;
        ASSERT_LE(f["sourceY"].get<int>() + h, f["sourceHeight"].get<int>()) << f;
        // Compares the frame with those before it, so each pair is tested once. Two free pixels
        // are needed in at least one direction: beside a frame at x 0 with width 10, the next may
        // start at x 12.
        for (const auto& r : rects)
            EXPECT_TRUE(x >= r[0] + r[2] + 2 || r[0] >= x + w + 2 || y >= r[1] + r[3] + 2 ||
                        r[1] >= y + h + 2)
                << "frames too close: " << f;
        rects.push_back({x, y, w, h});

        // Each flag turns true once a pixel with some alpha lies on that edge. A frame is tight
        // when all four are true, since an edge without ink could have been trimmed off; in a
        // frame one pixel high, the same pixel serves as top and bottom.
        bool top = false, bottom = false, left = false, right = false;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                covered[std::size_t(y + j) * std::size_t(width) + std::size_t(x + i)] = true;
                if (font.sheet.alpha(x + i, y + j) == 0) continue;
                top |= j == 0, bottom |= j == h - 1, left |= i == 0, right |= i == w - 1;
            }
        // A glyph without ink, such as the space, may still have a frame, as a single transparent
        // pixel. It has no ink on its edges and would otherwise count as untrimmed.
        const bool blankPixel = w == 1 && h == 1 && !top;
        EXPECT_TRUE(blankPixel || (top && bottom && left && right)) << "not trimmed: " << f;
    }
    int stray = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            stray +=
                !covered[std::size_t(y) * std::size_t(width) + std::size_t(x)] && font.sheet.alpha(x, y) != 0;
    EXPECT_EQ(stray, 0);
}

INSTANTIATE_TEST_SUITE_P(Fonts, EachFont, testing::Values("pixel", "arial"));

TEST(ArialFont, CoversEveryCharacterTheKeyboardShowsOrTypes) {
    const std::vector<std::string> keyboard{
        "qwertyuiop", "asdfghjkl",   "zxcvbnm",  "QWERTYUIOPASDFGHJKLZXCVBNM",
        "1234567890", "@#$%&*()-\\", "!;:'\"?/", "^[]{}<>€£¥",
        "`+=_~|¿",    ",. ",         "↑→←",      "del space done .?123 ABC",
        "©"};
    const json& index = arial().descriptor["frameIndex"];
    // Each row is cut into keys as a text would be, so the signs beyond ASCII are looked up under
    // all their bytes: £ is C2 A3 and becomes "194163".
    for (const std::string& row : keyboard)
        for (const std::string& key : cutKeys(row))
            EXPECT_TRUE(index.contains(key)) << "missing " << key << " of \"" << row << "\"";
}

TEST(ArialFont, HoldsTheLettersOfNamesAndTheFacesOwnBox) {
    const json& index = arial().descriptor["frameIndex"];
    for (char32_t c : nameLetters())
        EXPECT_TRUE(index.contains(fontgen::glyphKey(c))) << fontgen::codePointName(c);
    // The key of U+FFFD, bytes EF BF BD. renderTrueType falls back to glyph 0 for this character
    // when the face has none, and the size checks below make sure that a visible box came out and
    // not a blank pixel.
    ASSERT_TRUE(index.contains("239191189"));
    const json& box = frameOf(arial(), "239191189");
    EXPECT_GT(box["width"].get<int>(), 5);
    EXPECT_GT(box["height"].get<int>(), 5);
}

TEST(ArialFont, EveryGlyphCanBeReachedByTheTextCutting) {
    std::set<std::string> reachable;
    // Tries the code points from the space up to U+FFFF, without the surrogates, which have no
    // UTF-8 form. A character counts as reachable when its encoding comes back from cutKeys as one
    // key, so a glyph whose key matches none of these fails the test.
    for (char32_t c = 0x20; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::vector<std::string> keys = cutKeys(libUtf8::encode(c));
        if (keys.size() == 1) reachable.insert(keys.front());
    }
    for (const auto& [key, number] : arial().descriptor["frameIndex"].items())
        EXPECT_TRUE(reachable.count(key)) << key;
}

TEST(ArialFont, SharesOneLineBoxAndStatesMetricsThatSuitIt) {
    const json& d = arial().descriptor;
    const json& info = d["info"];
    EXPECT_EQ(info["size"], 100);
    EXPECT_GE(info["base"], 0);
    // The first frame sets the height that the others are measured against.
    const int cellHeight = d["sheet"]["frames"][0]["sourceHeight"];
    for (const json& f : d["sheet"]["frames"])
        EXPECT_EQ(f["sourceHeight"], cellHeight);
    // lineHeight is half the line step, rounded up, so its double must cover the cell and may
    // exceed it by 8 pixels at most. A cell of 67 with lineHeight 34 gives 68, within 67 to 75.
    EXPECT_GE(2 * info["lineHeight"].get<int>(), cellHeight);
    EXPECT_LE(2 * info["lineHeight"].get<int>(), cellHeight + 8);
    // A glyph without ink has a cell as wide as its advance, so the stated space must equal that
    // cell's width.
    EXPECT_EQ(info["space"], frameOf(arial(), "32")["sourceWidth"]);
    // Proportional: an m is far wider than an i.
    EXPECT_GT(frameOf(arial(), "109")["sourceWidth"].get<int>(),
              2 * frameOf(arial(), "105")["sourceWidth"].get<int>());
}

TEST_F(Scratch, SameSourcesGiveSameBytes) {
    // Builds both fonts again into the scratch directory, to be compared with the ones the build
    // made. Nonzero exits are fatal here and show the generator's own message.
    ASSERT_EQ(run("pixel " FONTGEN_PIXEL_TABLE " " + (dir / "pixel").string(), dir / "err"), 0)
        << readFile(dir / "err");
    ASSERT_EQ(run("truetype " FONTGEN_ARIAL_TTF " " FONTGEN_ARIAL_CHARSET " " + (dir / "arial").string(),
                  dir / "err"),
              0)
        << readFile(dir / "err");
    for (const char* file : {"pixel.json", "pixel.png", "arial.json", "arial.png"}) {
        const std::string built = readFile(fs::path(FONTGEN_OUT) / file);
        // Two missing files would both read as empty and compare equal, so emptiness is ruled out
        // first.
        EXPECT_FALSE(built.empty()) << file;
        // Compared inside EXPECT_TRUE so that a failure prints the file's name and not the
        // contents of a PNG.
        EXPECT_TRUE(built == readFile(dir / file)) << file << " differs between runs";
    }
}

TEST_F(Scratch, DamagedSourceFailsWithItsNameAndWritesNothing) {
    const std::string table = readFile(FONTGEN_PIXEL_TABLE);
    struct Case {
        const char* what;
        std::string command; // "%" stands for the damaged file
        std::string content;
    };
    // In the binary case the length 10 is given explicitly; without it the string would end at the
    // first zero byte.
    const std::vector<Case> cases{
        {"table cut inside a glyph", "pixel % OUT", table.substr(0, table.size() / 2 + 7)},
        {"table cut after a glyph", "pixel % OUT", table.substr(0, table.rfind("U+"))},
        {"binary garbage", "pixel % OUT", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
        {"empty charset", "truetype " FONTGEN_ARIAL_TTF " % OUT", ""},
        {"charset with a character the face lacks", "truetype " FONTGEN_ARIAL_TTF " % OUT",
         "pixel-size 60\nsize 100\nchars A \xc6\xa0\n"},
        {"charset with a character the game cannot cut", "truetype " FONTGEN_ARIAL_TTF " % OUT",
         "pixel-size 60\nsize 100\nchars \xf0\x9f\x98\x80\n"},
        {"font that is no font", "truetype % " FONTGEN_ARIAL_CHARSET " OUT", "not a font"},
    };
    for (const Case& c : cases) {
        const fs::path damaged = dir / "damaged.txt", out = dir / "out" / "font";
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before the generator starts. Opening it also empties the file left by the previous case.
        std::ofstream(damaged, std::ios::binary) << c.content;
        std::string command = c.command;
        command.replace(command.find('%'), 1, damaged.string());
        command.replace(command.find("OUT"), 3, out.string());
        // Exactly 1, the generator's orderly failure; a crash or a command that was not found
        // gives another value and fails the test.
        EXPECT_EQ(run(command, dir / "err"), 1) << c.what;
        EXPECT_NE(readFile(dir / "err").find(damaged.string()), std::string::npos)
            << c.what << ": " << readFile(dir / "err");
        EXPECT_FALSE(fs::exists(out.string() + ".json") || fs::exists(out.string() + ".png")) << c.what;
    }
}

TEST(GlyphTable, MadeLettersSetTheirMarksBesideTheInk) {
    const std::string head = "dot 10\ncell 160 260\nband-top 60\nrows 3\n"
                             "U+0041\n.##.\n#..#\n#..#\n"
                             "mark up above\n##\nmark down below\n#\nmark hook below-right\n#.\n"
                             "mark tick after\n#\n#\n";
    struct Case {
        std::string line;
        int topRow;
        std::vector<std::string> rows;
    };
    // What the cases show: "above" leaves one empty row between mark and letter, so one mark row
    // moves topRow to -2 and two marks move it to -4. "below" joins the ink directly, centred,
    // with the odd dot going left; "below-right" lines up with the right edge. "after" adds an
    // empty column and then the mark, which makes 4 dots into 6.
    const Case cases[] = {
        {"U+00C1 = U+0041 up", -2, {".##.", "....", ".##.", "#..#", "#..#"}},
        {"U+00C7 = U+0041 down", 0, {".##.", "#..#", "#..#", ".#.."}},
        {"U+0104 = U+0041 hook", 0, {".##.", "#..#", "#..#", "..#."}},
        {"U+010F = U+0041 tick", 0, {".##..#", "#..#.#", "#..#.."}},
        {"U+00C2 = U+0041 up up", -4, {".##.", "....", ".##.", "....", ".##.", "#..#", "#..#"}},
        {"U+0391 = U+0041", 0, {".##.", "#..#", "#..#"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const fontgen::TableResult r = fontgen::parseGlyphTable(head + c.line + "\n", "t.txt");
        ASSERT_EQ(r.error, "");
        // The drawn U+0041 from the head comes first and the made letter second, hence index 1
        // below.
        ASSERT_EQ(r.table.glyphs.size(), 2u);
        EXPECT_EQ(r.table.glyphs[1].topRow, c.topRow);
        EXPECT_EQ(r.table.glyphs[1].rows, c.rows);
    }
    // The last case stacks four marks: topRow would be -8, 80 pixels above a band that starts at
    // pixel 60.
    const std::vector<std::pair<std::string, std::string>> faults{
        {"U+00C1 = U+0041 nothing", "t.txt:18: no mark nothing above this line"},
        {"U+00C1 = U+0042 up", "t.txt:18: U+0042 is not drawn above this line"},
        {"U+0041 = U+0041", "t.txt:18: second glyph for U+0041"},
        {"U+00C1 = U+0041 up up up up", "t.txt:18: U+00C1 runs out of the cell"},
    };
    for (const auto& [line, message] : faults)
        EXPECT_EQ(fontgen::parseGlyphTable(head + line + "\n", "t.txt").error, message);
}

TEST(GlyphTable, NamesTheLineOfEachFault) {
    const std::string head = "dot 10\ncell 160 260\nrows 2\n";
    // A glyph with too few rows is noticed only at the next header, so the error names that line
    // and not the glyph's own. In the band case, 250 plus two rows of 10 makes 270, beyond the
    // cell's 260.
    const std::vector<std::pair<std::string, std::string>> cases{
        {head + "U+0041\n##\n#\n", "t.txt:6: row is 1 dots wide"},
        {head + "U+0041\n##\n##\n##\n", "t.txt:7: glyph has more than 2 rows"},
        {head + "U+0041\n##\nU+0042\n##\n##\n", "t.txt:6: previous glyph has fewer than 2 rows"},
        {head + "U+0041\n##\n##\nU+0041\n##\n##\n", "t.txt:7: second glyph for U+0041"},
        {head + "U+0041\n#################\n", "t.txt:5: row is wider than the cell"},
        {head + "U+00G1\n", "t.txt:4: bad code point"},
        {head + "U+0041\n#x\n", "t.txt:5: unknown line"},
        {"##\n", "t.txt:1: dot row before the first glyph header"},
        {"U+0041\n", "t.txt:1: glyph before the dot, cell and rows settings"},
        {"dot 10\ncell 160 260\nband-top 250\nrows 2\n", "t.txt:4: the band of rows runs below the cell"},
        {"dot -3\n", "t.txt:1: \"-3\" is not a whole number"},
        {head, "t.txt:3: no glyphs"},
    };
    // rfind with position 0 tests whether the error begins with the message, so more words may
    // follow it; the test above compares whole messages instead.
    for (const auto& [text, message] : cases)
        EXPECT_EQ(fontgen::parseGlyphTable(text, "t.txt").error.rfind(message, 0), 0u)
            << message << " <- " << fontgen::parseGlyphTable(text, "t.txt").error;
    // The counterpart to the faults: a valid table parses without error, and the text after the
    // code point in a glyph's header is accepted.
    const fontgen::TableResult good = fontgen::parseGlyphTable(head + "U+0041 A\n.#\n##\n", "t.txt");
    EXPECT_EQ(good.error, "");
    ASSERT_EQ(good.table.glyphs.size(), 1u);
    EXPECT_EQ(good.table.glyphs[0].codePoint, U'A');
}
