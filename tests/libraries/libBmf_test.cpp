/*
 * Checks how text is cut into glyph keys, laid out in lines, scaled, aligned, tinted and fitted to
 * a width, and how fonts are loaded from disk. Most tests build a BmfText over the synthetic font,
 * whose glyphs all have the same cell, so positions can be worked out by hand: with base 10 each
 * glyph starts 170 units after the one before. They then read the placed items and the line groups
 * that hold them. The loading tests write descriptor and picture files into a temporary directory,
 * and expect either a complete font or none at all with a message naming the file.
 */
#include "libBmf.h"

#include "bmf_synthetic_font.h"

#include <Headless.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

using libBmf::BmfText;
using libBmf::TextOptions;

// The game's usual pixel-font options: base 10, space 30, at the font's own size.
TextOptions gameOptions() {
    TextOptions o;
    o.base = 10;
    o.space = 30;
    return o;
}

// Each call builds its own font, so a test cannot affect another through it.
std::shared_ptr<BmfText> make(const std::string& text, TextOptions o = gameOptions()) {
    return libBmf::newText(text, bmftest::syntheticFont(), o);
}

// Which line holds the item, counted from 0.
int lineOf(const BmfText& t, const BmfText::Letter& l) {
    // An item belongs to the line whose group is its parent. An item outside every line gives -1,
    // which matches no expected line.
    for (size_t n = 0; n < t.lines.size(); ++n)
        if (l.object->parent() == t.lines[n].group.get()) return static_cast<int>(n);
    return -1;
}

// char_ is the glyph key in decimal bytes, not the character. x is in font units within the line's
// group, before scaling.
struct Placed {
    std::string char_;
    float x;
    int line;
};

// index_letter_last has one entry for each line: the number of the last item counted on it, with
// items numbered from 1 through the whole text. An empty first line has 0, an empty later line has
// no value.
struct LayoutCase {
    const char* name;
    std::string text;
    std::optional<double> width;
    std::vector<Placed> placed;
    std::vector<std::optional<int>> index_letter_last;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

// Each case lays out one text at the font's own size, where lines are 80 units apart, and compares
// every item and every line.
class BmfLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(BmfLayout, placesEveryItem) {
    const auto& c = GetParam();
    auto o = gameOptions();
    o.width = c.width;
    auto t = make(c.text, o);
    ASSERT_EQ(t->letter.size(), c.placed.size());
    for (size_t i = 0; i < c.placed.size(); ++i) {
        EXPECT_EQ(t->letter[i].char_, c.placed[i].char_) << "item " << i;
        EXPECT_FLOAT_EQ(t->letter[i].object->x, c.placed[i].x) << "item " << i;
        EXPECT_EQ(lineOf(*t, t->letter[i]), c.placed[i].line) << "item " << i;
    }
    ASSERT_EQ(t->lines.size(), c.index_letter_last.size());
    for (size_t n = 0; n < t->lines.size(); ++n) {
        EXPECT_EQ(t->lines[n].index_letter_last, c.index_letter_last[n]) << "line " << n + 1;
        EXPECT_DOUBLE_EQ(t->lines[n].y, n * 80.0) << "line " << n + 1;
        EXPECT_FLOAT_EQ(t->lines[n].group->y, n * 80.0f) << "line " << n + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    libBmf, BmfLayout,
    ::testing::Values(
        // Cell 160 plus base 10.
        LayoutCase{"two_letters", "de", {}, {{"100", 0, 0}, {"101", 170, 0}}, {2}},
        // The space box is 30 wide, so the e follows at 170 + 30 + 10.
        LayoutCase{"space", "d e", {}, {{"100", 0, 0}, {"32", 170, 0}, {"101", 210, 0}}, {3}},
        LayoutCase{"leading_space", " d", {}, {{"32", 0, 0}, {"100", 40, 0}}, {2}},
        // "eee" passes 400 at its second e: the whole word moves down, yet line 1 still counts
        // the first e it held.
        LayoutCase{
            "wrap_carries_word",
            "dd eee",
            400,
            {{"100", 0, 0}, {"100", 170, 0}, {"32", 340, 0}, {"101", 0, 1}, {"101", 170, 1}, {"101", 340, 1}},
            {4, 6}},
        // No space to break at: the word is cut between glyphs.
        LayoutCase{"long_word_breaks",
                   "dddd",
                   300,
                   {{"100", 0, 0}, {"100", 170, 0}, {"100", 0, 1}, {"100", 170, 1}},
                   {2, 4}},
        // A space on a line already past the limit opens the next line and is dropped.
        LayoutCase{
            "space_at_limit_dropped", "dd d", 300, {{"100", 0, 0}, {"100", 170, 0}, {"100", 0, 1}}, {2, 3}},
        LayoutCase{"leading_line_break", "\nd", {}, {{"100", 0, 1}}, {0, 1}},
        LayoutCase{"empty_later_line", "d\n\ne", {}, {{"100", 0, 0}, {"101", 0, 2}}, {1, std::nullopt, 2}},
        LayoutCase{"empty", "", {}, {}, {0}},
        // In a face without a box, a character it lacks takes no room and no number.
        LayoutCase{"unknown_skipped",
                   "d\xF0\x9F\x98\x80\x01"
                   "e",
                   {},
                   {{"100", 0, 0}, {"101", 170, 0}},
                   {2}},
        LayoutCase{"copyright", "\xC2\xA9", {}, {{"194169", 0, 0}}, {1}}),
    [](const auto& info) { return std::string(info.param.name); });

// A key joins the decimal bytes of one UTF-8 character: C3 A9 gives 195169.
TEST(libBmf, glyphKeysCutByBytes) {
    using V = std::vector<std::string>;
    struct Case {
        std::string text;
        V keys;
    };
    // A lead byte takes as many continuation bytes as its length calls for. The key ends early at
    // a letter, at another lead byte or at the end of the text, so damaged input still yields keys
    // and loses no byte.
    const Case cases[] = {
        {"A", V{"65"}},
        {"a b", V{"97", "32", "98"}},
        {"\n", V{"10"}},
        {"\xC2\xA9", V{"194169"}},
        {"\xE2\x82\xAC", V{"226130172"}},            // euro sign
        {"\xC3\xA9x", V{"195169", "120"}},           // e acute, then x
        {"\xF0\x9F\x99\x82", V{"240159153130"}},     // four bytes, one character
        {"\xCE\xA3\xD0\x94", V{"206163", "208148"}}, // Greek Sigma, Cyrillic De
        {"\xE6\x9D\x8E", V{"230157142"}},            // a CJK letter
        {"\xE2"
         "A",
         V{"226", "65"}},                                // a short character ends at a letter
        {"\xE2\xE2\x82\xAC", V{"226", "226130172"}},     // a lead byte always starts anew
        {"\x80\xC3\xA9\xBF", V{"128", "195169", "191"}}, // stray continuation bytes stand alone
        {"\xC0\xAF\xF8", V{"192", "175", "248"}},        // bytes that lead no character
        {"\xF0\x9F\x99", V{"240159153"}},                // cut short at the end
        {"", V{}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(libBmf::glyphKeys(c.text), c.keys) << c.text;
}

// A face with a box: every character it lacks draws exactly one box, with a place and room of
// its own like any glyph, and the text still reads back as given.
TEST(libBmf, aCharacterTheFaceLacksDrawsOneBox) {
    auto font = bmftest::syntheticFont();
    // This entry is what gives the face its box. Without it, as in the layout cases above,
    // characters the face lacks are skipped.
    font->mapping[libBmf::kReplacementKey] = 1; // any frame will do; the key is what matters
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> keys; // of the placed items
    };
    const Case cases[] = {
        {"emoji between letters",
         "d\xF0\x9F\x99\x82"
         "e",
         {"100", "240159153130", "101"}},
        {"CJK", "\xE6\x9D\x8E\xE9\x9B\xB7", {"230157142", "233155183"}},
        {"a stray byte", "d\x80", {"100", "128"}},
        {"a letter the face has", "\xC2\xA9", {"194169"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        libBmf::TextOptions o;
        o.base = 10;
        o.space = 30;
        auto t = libBmf::newText(c.text, font, o);
        ASSERT_EQ(t->letter.size(), c.keys.size());
        for (size_t i = 0; i < c.keys.size(); ++i) {
            // The item keeps the key of the character itself, not the key of the box drawn for it.
            EXPECT_EQ(t->letter[i].char_, c.keys[i]);
            // The cast throws if the item is not an image, as a space would be, so the texts in
            // this table hold no spaces.
            const auto& image = dynamic_cast<const engine::Image&>(*t->letter[i].object);
            const bool known = font->mapping.count(c.keys[i]) > 0;
            // A known key has its own frame, 69 for d; an unknown one gets the frame of the box,
            // 1.
            EXPECT_EQ(image.frame, known ? font->mapping.at(c.keys[i]) : 1) << c.keys[i];
            // Boxes advance the line like glyphs: cell 160 plus base 10, so the third item starts
            // at 340.
            EXPECT_FLOAT_EQ(image.x, 170.f * static_cast<float>(i));
        }
        EXPECT_EQ(t->lines[0].index_letter_last, static_cast<int>(c.keys.size()));
        EXPECT_EQ(t->text(), c.text);
    }
}

// The bounds are those of the whole 160 x 260 cell, not of the trimmed 100 x 200 glyph, so
// trimming does not shift the layout.
TEST(libBmf, glyphsSitOnTheLineMiddleFromTheirLeftEdge) {
    auto t = make("de");
    const auto& d = *t->letter[0].object;
    EXPECT_FLOAT_EQ(d.anchorX, 0);
    EXPECT_FLOAT_EQ(d.anchorY, 0.5f);
    EXPECT_FLOAT_EQ(d.y, 0);
    engine::Bounds b = d.localBounds();
    EXPECT_FLOAT_EQ(b.width(), bmftest::kCellWidth);
    EXPECT_FLOAT_EQ(b.height(), bmftest::kCellHeight);
    // The space box is as high as the glyph before it, and never seen.
    auto s = make("d e");
    const auto& space = dynamic_cast<const engine::Rect&>(*s->letter[1].object);
    EXPECT_FLOAT_EQ(space.width, 30);
    EXPECT_FLOAT_EQ(space.height, bmftest::kCellHeight);
    EXPECT_FLOAT_EQ(space.alpha, 0);
    // With no glyph before it to copy the height from, the space box is 2 high.
    EXPECT_FLOAT_EQ(dynamic_cast<const engine::Rect&>(*make(" ")->letter[0].object).height, 2);
}

// "de" is 170 + 160 = 330 wide and one cell, 260, high, so it reaches 165 to each side of its
// position and 130 above and below.
TEST(libBmf, textIsCentredOnItsPosition) {
    auto t = make("de");
    t->x = 100;
    t->y = 50;
    auto b = t->contentBounds();
    EXPECT_FLOAT_EQ(b.xMin, 100 - 165);
    EXPECT_FLOAT_EQ(b.xMax, 100 + 165);
    EXPECT_FLOAT_EQ(b.yMin, 50 - 130);
    EXPECT_FLOAT_EQ(b.yMax, 50 + 130);
}

TEST(libBmf, wrapLimitIsInFontUnits) {
    // At half size the drawn width 200 allows 400 font units: "dd eee" wraps as at width 400.
    auto o = gameOptions();
    o.size = 50;
    o.width = 200;
    auto t = make("dd eee", o);
    ASSERT_EQ(t->lines.size(), 2u);
    EXPECT_EQ(t->lines[0].index_letter_last, 4);
    EXPECT_FLOAT_EQ(t->lines[0].group->xScale, 0.5f);
    // Line offsets are in drawn units, 80 x 0.5, while glyph positions inside the group stay in
    // font units and are scaled by the group.
    EXPECT_DOUBLE_EQ(t->lines[1].y, 40);
}

// Each size is applied to the unscaled layout, not to the result of the size before. The second
// line ends at 80 x 2 = 160; scaling on from size 50 would give 80.
TEST(libBmf, sizeAssignedTwiceKeepsTheLastOffsets) {
    auto t = make("d\ne");
    t->setSize(50);
    t->setSize(200);
    ASSERT_EQ(t->lines.size(), 2u);
    EXPECT_DOUBLE_EQ(t->lines[1].y, 160);
    EXPECT_FLOAT_EQ(t->lines[1].group->y, 160);
    EXPECT_FLOAT_EQ(t->lines[1].group->yScale, 2);
    EXPECT_DOUBLE_EQ(t->size(), 200);
}

// A lineHeight of 100 makes a step of 200 font units, which size 22 scales to 44.
TEST(libBmf, lineHeightOptionSetsTheStep) {
    auto o = gameOptions();
    o.lineHeight = 100;
    o.size = 22;
    auto t = make("d\ne", o);
    EXPECT_NEAR(t->lines[1].y, 200 * 0.22, 1e-9);
}

// Alignment moves the line groups and leaves the glyphs inside them alone. The text's own x is the
// axis: lines start there for left, have their middle there for center and end there for right.
TEST(libBmf, alignment) {
    auto o = gameOptions();
    o.align = "center";
    auto t = make("dd\nd", o);
    // Widths 330 and 160: each middle on the axis.
    EXPECT_FLOAT_EQ(t->lines[0].group->x, -165);
    EXPECT_FLOAT_EQ(t->lines[1].group->x, -80);
    t->setAlign("left");
    EXPECT_FLOAT_EQ(t->lines[0].group->x, 0);
    EXPECT_FLOAT_EQ(t->lines[1].group->x, 0);
    EXPECT_FLOAT_EQ(t->lines[0].group->contentBounds().xMin, t->lines[1].group->contentBounds().xMin);
    t->setAlign("right");
    EXPECT_FLOAT_EQ(t->lines[0].group->x, -330);
    EXPECT_FLOAT_EQ(t->lines[1].group->x, -160);
    // A new size keeps the alignment: right-aligned at half size, the first line is 165 wide and
    // starts at -165.
    t->setSize(50);
    EXPECT_FLOAT_EQ(t->lines[0].group->x, -165);
    // An unknown name is not refused; it puts the lines back at 0.
    t->setAlign("middle"); // anything else is left
    EXPECT_FLOAT_EQ(t->lines[0].group->x, 0);
}

TEST(libBmf, aWrappedLineIsCentredOnItsGlyphsNotOnItsTrailingSpace) {
    auto o = gameOptions();
    o.align = "center";
    o.width = 400;
    auto t = make("dd eee", o);
    ASSERT_EQ(t->lines.size(), 2u);
    // "dd" is 330 wide; the space box after it (at 340, 30 wide) stays on the line but not in its middle.
    EXPECT_FLOAT_EQ(t->lines[0].group->x, -165);
    // "eee" ends at 340 + 160 = 500, so its middle is at 250.
    EXPECT_FLOAT_EQ(t->lines[1].group->x, -250);
}

// The text is stored apart from what is drawn. The face has neither of the two odd characters and
// no box, so nothing is placed, yet the string comes back byte for byte.
TEST(libBmf, textReadsBackWhatWasAssigned) {
    auto t = make("de");
    const std::string odd = "\x01\xF0\x9F\x98\x80";
    t->setText(odd);
    EXPECT_EQ(t->text(), odd);
    EXPECT_TRUE(t->letter.empty());
    t->setText("d");
    // No value leaves the text as it is, unlike an empty string, which clears it.
    t->setText(std::nullopt);
    EXPECT_EQ(t->text(), "d");
    EXPECT_EQ(t->letter.size(), 1u);
    t->setText("");
    EXPECT_EQ(t->text(), "");
    // An empty text still has one line, with an empty group.
    ASSERT_EQ(t->lines.size(), 1u);
    EXPECT_EQ(t->lines[0].group->numChildren(), 0u);
    EXPECT_EQ(t->numChildren(), 1u);
}

TEST(libBmf, relayoutRemovesWhatWasDrawn) {
    auto t = make("dd eee");
    // These handles keep the old objects within reach, so their removal can be checked after the
    // new layout.
    auto oldGlyph = t->letter[0].object;
    auto oldLine = t->lines[0].group;
    t->setText("e");
    EXPECT_TRUE(oldGlyph->isRemoved());
    EXPECT_TRUE(oldLine->isRemoved());
    EXPECT_EQ(t->numChildren(), 1u);
    t->setParagraphWidth(400);
    t->setText("dd eee");
    EXPECT_EQ(t->lines.size(), 2u);
    // Taking the limit away lays the text out again at once, without another setText: the two
    // lines become one.
    t->setParagraphWidth(std::nullopt);
    EXPECT_EQ(t->lines.size(), 1u);
}

TEST(libBmf, tint) {
    auto t = make("d");
    t->setFillColor(1, 0, 0.5);
    EXPECT_EQ(t->letter[0].object->tint, (engine::Color{1, 0, 0.5f, 1}));
    // Glyphs placed later take the colour too.
    t->setText("de");
    EXPECT_EQ(t->letter[1].object->tint, (engine::Color{1, 0, 0.5f, 1}));
    auto u = libBmf::newText(std::nullopt, bmftest::syntheticFont());
    // Setting the field directly recolours nothing by itself; the glyphs placed by the next
    // setText pick it up. Unlike setFillColor with three values, which gives an alpha of 1, it
    // carries its own alpha.
    u->color = engine::Color{0, 1, 0, 0.5f};
    u->setText("e");
    EXPECT_EQ(u->letter[0].object->tint, (engine::Color{0, 1, 0, 0.5f}));
}

// With no options given, the font's metrics apply. Size 50 is the font's own size, so the scale is
// 1. The space starts at 160 + 4 = 164 and the e at 164 + 20 + 4 = 188.
TEST(libBmf, defaultsComeFromTheFont) {
    libBmf::Info info;
    info.size = 50;
    info.base = 4;
    info.space = 20;
    info.lineHeight = 30;
    auto t = libBmf::newText("d e", bmftest::syntheticFont(info));
    EXPECT_DOUBLE_EQ(t->size(), 50);
    EXPECT_FLOAT_EQ(t->lines[0].group->xScale, 1);
    EXPECT_FLOAT_EQ(t->letter[1].object->x, 164);
    EXPECT_FLOAT_EQ(t->letter[2].object->x, 188);
    EXPECT_EQ(t->align(), "left");
}

// Every setter has to work without a font and remember its value, since the font may come later.
TEST(libBmf, withoutAFontNothingIsShown) {
    auto t = libBmf::newText("de", nullptr);
    EXPECT_EQ(t->numChildren(), 0u);
    EXPECT_TRUE(t->lines.empty());
    t->setText("abc");
    t->setSize(40);
    t->setAlign("center");
    t->setFillColor(1, 0, 0);
    EXPECT_EQ(t->numChildren(), 0u);
    EXPECT_EQ(t->text(), "abc");
    // A font given later shows the text.
    t->setFont(bmftest::syntheticFont());
    EXPECT_EQ(t->letter.size(), 3u);
}

// ---------------------------------------------------------------------------------------------
// Loading

class BmfLoad : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = engine::makeTempDir("bmf");
        engine::HeadlessOptions o;
        o.resourceDir = dir_;
        rt_ = engine::makeHeadless(o);
    }
    void TearDown() override {
        // The runtime goes first, so the directory is not deleted under a live one.
        rt_.reset();
        std::filesystem::remove_all(dir_);
    }
    std::string dir_;
    std::unique_ptr<engine::Runtime> rt_;
};

TEST_F(BmfLoad, readsDescriptorAndSheet) {
    auto descriptor = bmftest::syntheticDescriptor();
    // One usable metric, one of the wrong type and one out of range; base is left out. Only
    // lineHeight is taken over, and the other three fall back to 14, 100 and 1.
    descriptor["info"] = {{"lineHeight", 50}, {"space", "wide"}, {"size", 0}};
    bmftest::writeFontFiles(dir_, "bitfont/test", descriptor.dump());
    auto font = libBmf::loadFont(*rt_, "bitfont/test");
    ASSERT_TRUE(font);
    EXPECT_EQ(font->mapping.size(), 96u);
    // Frame numbers start at 1 with key 32, so d has 100 - 32 + 1 = 69.
    EXPECT_EQ(font->mapping.at("100"), 69);
    ASSERT_TRUE(font->sheet);
    EXPECT_EQ(font->sheet->frames.size(), 96u);
    EXPECT_EQ(font->sheet->frame(1)->sourceWidth, 160);
    // Unusable metrics keep their defaults.
    EXPECT_DOUBLE_EQ(font->info.lineHeight, 50);
    EXPECT_DOUBLE_EQ(font->info.space, 14);
    EXPECT_DOUBLE_EQ(font->info.size, 100);
    EXPECT_DOUBLE_EQ(font->info.base, 1);
}

struct DamageCase {
    const char* name;
    std::string descriptor; // empty: no descriptor file
    bool picture;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

// Each case damages one thing and expects no font at all rather than a partly filled one.
class BmfDamage : public BmfLoad, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(BmfDamage, givesNoFontAndNamesTheFile) {
    const auto& c = GetParam();
    // With an empty descriptor nothing is written, so neither file exists.
    if (!c.descriptor.empty()) bmftest::writeFontFiles(dir_, "bitfont/bad", c.descriptor, c.picture);
    ::testing::internal::CaptureStderr();
    auto font = libBmf::loadFont(*rt_, "bitfont/bad");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(font);
    // The name is matched up to the dot, so the message may name either the descriptor or the
    // picture.
    EXPECT_NE(err.find("bitfont/bad."), std::string::npos) << err;
}

// A valid descriptor with one field of its first frame replaced, so nothing else can be the reason
// for refusing it.
nlohmann::json withFrame0(const char* field, nlohmann::json value) {
    auto d = bmftest::syntheticDescriptor();
    d["sheet"]["frames"][0][field] = std::move(value);
    return d;
}

// outside_picture moves a frame 100 wide to x = 100, so it ends at 200 in a picture 128 wide.
// no_picture has a valid descriptor but no PNG beside it.
INSTANTIATE_TEST_SUITE_P(
    libBmf, BmfDamage,
    ::testing::Values(DamageCase{"missing", "", false}, DamageCase{"not_json", "{\"sheet\": [", true},
                      DamageCase{"not_an_object", "[1,2]", true},
                      DamageCase{"no_frames", R"({"sheet":{},"frameIndex":{}})", true},
                      DamageCase{"no_index", R"({"sheet":{"frames":[{"x":0}]}})", true},
                      DamageCase{"fraction", withFrame0("x", 0.5).dump(), true},
                      DamageCase{"huge", withFrame0("sourceWidth", 1e300).dump(), true},
                      DamageCase{"negative_size", withFrame0("width", -4).dump(), true},
                      DamageCase{"outside_picture", withFrame0("x", 100).dump(), true},
                      DamageCase{"index_out_of_range",
                                 [] {
                                     auto d = bmftest::syntheticDescriptor();
                                     // The sheet has 96 frames numbered from 1, so 97 is the first
                                     // number past the end.
                                     d["frameIndex"]["65"] = 97;
                                     return d.dump();
                                 }(),
                                 true},
                      DamageCase{"no_picture", bmftest::syntheticDescriptor().dump(), false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

TEST(libBmf, fitWidthShrinksOnlyWhatIsTooWideAndFollowsNewText) {
    TextOptions o = gameOptions();
    o.size = 22;
    auto t = make("CANCEL", o); // 6 cells: (6 x 170 - 10) x 0.22 = 222.2 units
    // The text shrinks by 144 / 222.2, about 0.65.
    t->setFitWidth(144);
    EXPECT_NEAR(t->contentBounds().width(), 144, 0.5);
    // The limit stays in force, but the new text is measured afresh: (2 x 170 - 10) x 0.22 = 72.6
    // fits, so the scale returns to 1 instead of keeping the earlier 0.65.
    t->setText("OK"); // 72.6 units: no need to shrink
    EXPECT_FLOAT_EQ(t->xScale, 1);
    EXPECT_NEAR(t->contentBounds().width(), 72.6, 0.5);
    // Once the limit is gone, the long word is drawn at its full width again.
    t->setFitWidth(std::nullopt);
    t->setText("CANCEL");
    EXPECT_NEAR(t->contentBounds().width(), 222.2, 0.5);
}
