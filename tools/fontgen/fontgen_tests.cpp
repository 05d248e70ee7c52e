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

const Font& pixel() {
    static const Font font = loadFont("pixel");
    return font;
}

const Font& arial() {
    static const Font font = loadFont("arial");
    return font;
}

// The game's cutting of a text into glyph keys.
std::vector<std::string> cutKeys(const std::string& text) {
    std::vector<std::string> keys;
    int missing = 0;
    for (unsigned char byte : text) {
        if (byte >= 224 && byte <= 226) {
            keys.push_back(std::to_string(byte));
            missing = 2;
        } else if ((byte >= 194 && byte <= 198) || byte == 203) {
            keys.push_back(std::to_string(byte));
            missing = 1;
        } else if (missing > 0) {
            keys.back() += std::to_string(byte);
            --missing;
        } else {
            keys.push_back(std::to_string(byte));
        }
    }
    return keys;
}

const json& frameOf(const Font& font, const std::string& key) {
    return font.descriptor["sheet"]["frames"][font.descriptor["frameIndex"][key].get<std::size_t>() - 1];
}

int run(const std::string& arguments, const fs::path& errors) {
    const int status =
        std::system((std::string(FONTGEN_EXE) + " " + arguments + " 2>" + errors.string()).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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

TEST(PixelFont, HoldsPrintableAsciiAndCopyrightNumberedInKeyOrder) {
    const json& d = pixel().descriptor;
    std::vector<std::string> keys{"194169"};
    for (int c = 32; c <= 126; ++c)
        keys.push_back(std::to_string(c));
    std::sort(keys.begin(), keys.end());

    ASSERT_EQ(d["sheet"]["frames"].size(), 96u);
    ASSERT_EQ(d["frameIndex"].size(), 96u);
    for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(d["frameIndex"].value(keys[i], 0), int(i) + 1) << keys[i];
    EXPECT_EQ(d["frameIndex"]["100"], 1);
    EXPECT_EQ(d["frameIndex"]["194169"], 28);
    EXPECT_FALSE(d.contains("info"));
    EXPECT_EQ(d["sheet"]["sheetContentWidth"], 1024);
    EXPECT_EQ(d["sheet"]["sheetContentHeight"], 1024);
}

TEST(PixelFont, IsMonospacedAndOnlyTheSpaceIsBlank) {
    const Font& font = pixel();
    for (const auto& [key, number] : font.descriptor["frameIndex"].items()) {
        const json& f = font.descriptor["sheet"]["frames"][number.get<std::size_t>() - 1];
        EXPECT_EQ(f["sourceWidth"], 160) << key;
        EXPECT_EQ(f["sourceHeight"], 260) << key;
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

class EachFont : public testing::TestWithParam<const char*> {};

// Every frame lies in the sheet and in its cell, holds its ink tightly, keeps the gutter to
// the others, and nothing is drawn outside the frames.
TEST_P(EachFont, FramesAreTightDisjointAndInsideSheetAndCell) {
    const Font& font = std::string(GetParam()) == "pixel" ? pixel() : arial();
    const json& sheet = font.descriptor["sheet"];
    const int width = sheet["sheetContentWidth"], height = sheet["sheetContentHeight"];
    ASSERT_EQ(font.sheet.width, width);
    ASSERT_EQ(font.sheet.height, height);
    EXPECT_EQ(font.descriptor["frameIndex"].size(), sheet["frames"].size());

    std::vector<bool> covered(std::size_t(width) * std::size_t(height));
    std::vector<std::array<int, 4>> rects;
    for (const json& f : sheet["frames"]) {
        const int x = f["x"], y = f["y"], w = f["width"], h = f["height"];
        ASSERT_TRUE(x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= width && y + h <= height) << f;
        ASSERT_TRUE(f["sourceX"] >= 0 && f["sourceY"] >= 0) << f;
        ASSERT_LE(f["sourceX"].get<int>() + w, f["sourceWidth"].get<int>()) << f;
        ASSERT_LE(f["sourceY"].get<int>() + h, f["sourceHeight"].get<int>()) << f;
        for (const auto& r : rects)
            EXPECT_TRUE(x >= r[0] + r[2] + 2 || r[0] >= x + w + 2 || y >= r[1] + r[3] + 2 ||
                        r[1] >= y + h + 2)
                << "frames too close: " << f;
        rects.push_back({x, y, w, h});

        bool top = false, bottom = false, left = false, right = false;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                covered[std::size_t(y + j) * std::size_t(width) + std::size_t(x + i)] = true;
                if (font.sheet.alpha(x + i, y + j) == 0) continue;
                top |= j == 0, bottom |= j == h - 1, left |= i == 0, right |= i == w - 1;
            }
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
    for (const std::string& row : keyboard)
        for (const std::string& key : cutKeys(row))
            EXPECT_TRUE(index.contains(key)) << "missing " << key << " of \"" << row << "\"";
}

TEST(ArialFont, EveryGlyphCanBeReachedByTheTextCutting) {
    std::set<std::string> reachable;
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
    const int cellHeight = d["sheet"]["frames"][0]["sourceHeight"];
    for (const json& f : d["sheet"]["frames"])
        EXPECT_EQ(f["sourceHeight"], cellHeight);
    EXPECT_GE(2 * info["lineHeight"].get<int>(), cellHeight);
    EXPECT_LE(2 * info["lineHeight"].get<int>(), cellHeight + 8);
    EXPECT_EQ(info["space"], frameOf(arial(), "32")["sourceWidth"]);
    // Proportional: an m is far wider than an i.
    EXPECT_GT(frameOf(arial(), "109")["sourceWidth"].get<int>(),
              2 * frameOf(arial(), "105")["sourceWidth"].get<int>());
}

TEST_F(Scratch, SameSourcesGiveSameBytes) {
    ASSERT_EQ(run("pixel " FONTGEN_PIXEL_TABLE " " + (dir / "pixel").string(), dir / "err"), 0)
        << readFile(dir / "err");
    ASSERT_EQ(run("truetype " FONTGEN_ARIAL_TTF " " FONTGEN_ARIAL_CHARSET " " + (dir / "arial").string(),
                  dir / "err"),
              0)
        << readFile(dir / "err");
    for (const char* file : {"pixel.json", "pixel.png", "arial.json", "arial.png"}) {
        const std::string built = readFile(fs::path(FONTGEN_OUT) / file);
        EXPECT_FALSE(built.empty()) << file;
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
        std::ofstream(damaged, std::ios::binary) << c.content;
        std::string command = c.command;
        command.replace(command.find('%'), 1, damaged.string());
        command.replace(command.find("OUT"), 3, out.string());
        EXPECT_EQ(run(command, dir / "err"), 1) << c.what;
        EXPECT_NE(readFile(dir / "err").find(damaged.string()), std::string::npos)
            << c.what << ": " << readFile(dir / "err");
        EXPECT_FALSE(fs::exists(out.string() + ".json") || fs::exists(out.string() + ".png")) << c.what;
    }
}

TEST(GlyphTable, NamesTheLineOfEachFault) {
    const std::string head = "dot 10\ncell 160 260\nrows 2\n";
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
    for (const auto& [text, message] : cases)
        EXPECT_EQ(fontgen::parseGlyphTable(text, "t.txt").error.rfind(message, 0), 0u)
            << message << " <- " << fontgen::parseGlyphTable(text, "t.txt").error;
    const fontgen::TableResult good = fontgen::parseGlyphTable(head + "U+0041 A\n.#\n##\n", "t.txt");
    EXPECT_EQ(good.error, "");
    ASSERT_EQ(good.table.glyphs.size(), 1u);
    EXPECT_EQ(good.table.glyphs[0].codePoint, U'A');
}
