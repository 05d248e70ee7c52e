/*
 * Drives the on-screen keyboard with simulated touches, text and frames, and checks its layouts,
 * typing, deleting, preview, animations, text boxes and desktop input. A typical test builds a
 * Rig, opens its text box with openField, taps keys by their labels and compares the keyboard's
 * buffer with the text in the box. Timed tests note the runtime's clock at the press or tap and
 * step on from there, many of them at both 30 and 60 frames a second. Tests that need other
 * options create a further keyboard through KeyboardFactory.
 */
#include "libKeyboard.h"

#include "global.h"
#include "startup.h"
#include "support/keyboard_rig.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using keyboard_rig::Rig;
using Labels = std::vector<std::string>;

// Keys are looked up by label, so these UTF-8 sequences have to match the layout's own labels byte
// for byte.
const std::string kShift = "\xE2\x86\x91";
const std::string kPage2 = "\xE2\x86\x92";
const std::string kPage1 = "\xE2\x86\x90";
const std::string kEuro = "\xE2\x82\xAC";

keyboard_rig::Options at(int fps) {
    keyboard_rig::Options o;
    o.fps = fps;
    return o;
}

// ---------------------------------------------------------------------------------------------
// Layouts and geometry

TEST(libKeyboard, layoutsRowByRow) {
    auto layouts = libKeyboard::defaultLayouts();
    auto labels = [&](const std::string& name, size_t row) {
        std::string out;
        // at() throws when a layout or row is missing, so a gap in the layouts fails the test
        // instead of comparing as an empty row.
        for (const auto& k : layouts.at(name).at(row))
            out += (out.empty() ? "" : " ") + k.label;
        return out;
    };
    EXPECT_EQ(labels("alpha1", 0), "q w e r t y u i o p");
    EXPECT_EQ(labels("alpha1", 1), "a s d f g h j k l");
    EXPECT_EQ(labels("alpha1", 2), kShift + " z x c v b n m del");
    EXPECT_EQ(labels("alpha1", 3), ".?123 space , . done");
    EXPECT_EQ(labels("symbol1", 0), "1 2 3 4 5 6 7 8 9 0");
    EXPECT_EQ(labels("symbol1", 1), "@ # $ % & * ( ) - \\");
    EXPECT_EQ(labels("symbol1", 2), kPage2 + " ! ; : ' \" ? / del");
    EXPECT_EQ(labels("symbol1", 3), "ABC space , . done");
    // The two symbol pages share their digit row and bottom row, so they are compared with each
    // other rather than spelled out twice.
    EXPECT_EQ(labels("symbol2", 0), labels("symbol1", 0));
    EXPECT_EQ(labels("symbol2", 1), "^ [ ] { } < > " + kEuro + " \xC2\xA3 \xC2\xA5");
    EXPECT_EQ(labels("symbol2", 2), kPage1 + " ` + = _ ~ | \xC2\xBF del");
    EXPECT_EQ(labels("symbol2", 3), labels("symbol1", 3));
    for (const auto& [name, layout] : layouts) {
        ASSERT_EQ(layout.size(), 4u) << name;
        for (const auto& row : layout) {
            // wp is a key's share of the width in percent. A row may stay under 100, in which case
            // it is centred, but past 100 it would run off the panel.
            double width = 0;
            for (const auto& k : row)
                width += k.wp;
            EXPECT_LE(width, 100) << name;
        }
    }
}

// Expected bounds of one key's cell in content units. A cell includes the gap around the key; the
// visible face is smaller.
struct CellCase {
    std::string layout, label;
    float xMin, yMin, width;
};

TEST(libKeyboard, cellsFollowEachOtherAndShortRowsAreCentred) {
    Rig rig;
    rig.openField();
    // Rows are 146 apart, from 693 to 1131, and the last ends at 1277, 3 above the bottom. The
    // nine keys of the second row take 9 * 76.8 = 691.2 of 768; half of the remaining 76.8 is
    // 38.4, where "a" starts.
    const CellCase cases[] = {
        {"alpha1", "q", 0, 693, 76.8f},           {"alpha1", "p", 691.2f, 693, 76.8f},
        {"alpha1", "a", 38.4f, 839, 76.8f},       {"alpha1", kShift, 0, 985, 115.2f},
        {"alpha1", "z", 115.2f, 985, 76.8f},      {"alpha1", "del", 652.8f, 985, 115.2f},
        {"alpha1", ".?123", 0, 1131, 153.6f},     {"alpha1", "space", 153.6f, 1131, 307.2f},
        {"alpha1", "done", 614.4f, 1131, 153.6f}, {"symbol1", kPage2, 0, 985, 115.2f},
        {"symbol1", "ABC", 0, 1131, 153.6f},
    };
    for (const auto& c : cases) {
        // The cases are grouped by layout, so a switch is tapped only where the layout changes.
        // "ABC" exists on the symbol pages and ".?123" on the letters, so the label to tap depends
        // on the target.
        if (rig.kb().layoutShowing() != c.layout) rig.tap(c.layout == "alpha1" ? "ABC" : ".?123");
        ASSERT_EQ(rig.kb().layoutShowing(), c.layout);
        auto key = rig.kb().findKey(c.label);
        ASSERT_TRUE(key) << c.label;
        auto b = key->cell->contentBounds();
        EXPECT_NEAR(b.xMin, c.xMin, 0.01) << c.label;
        EXPECT_NEAR(b.yMin, c.yMin, 0.01) << c.label;
        EXPECT_NEAR(b.width(), c.width, 0.01) << c.label;
        EXPECT_NEAR(b.height(), 146, 0.01) << c.label;
        auto face = key->face->contentBounds();
        // The face is inset by 3 on each side of its cell: 76.8 - 6 = 70.8 wide for a letter, 146
        // - 6 = 140 high.
        EXPECT_NEAR(face.width(), c.width - 6, 0.01) << c.label;
        EXPECT_NEAR(face.height(), 140, 0.01) << c.label;
        EXPECT_NEAR(face.centreX(), b.centreX(), 0.01) << c.label;
    }
    auto panel = rig.kb().panel()->contentBounds();
    EXPECT_FLOAT_EQ(panel.yMin, 690);
    // Four rows of 146 plus a margin of 3 above and below: 584 + 6 = 590, which puts the top at
    // 1280 - 590 = 690.
    EXPECT_FLOAT_EQ(panel.height(), 590);
    EXPECT_FLOAT_EQ(panel.width(), 768);
}

// label is the name the layout gives a key and the one findKey takes; shown is what stands on its
// face, which shift may turn into a capital.
struct LabelCase {
    bool shifted;
    std::string layout, label, shown;
    double size;
};

TEST(libKeyboard, labelsBySizeClassAndShift) {
    // Shift changes the size even where the text stays the same: "1" goes from 100 to 85. The
    // comma and the shift key keep 100, and "ABC" keeps 70 in both states.
    const LabelCase cases[] = {
        {false, "alpha1", "q", "q", 100},       {true, "alpha1", "q", "Q", 85},
        {false, "alpha1", "del", "del", 85},    {true, "alpha1", "del", "del", 85},
        {false, "alpha1", kShift, kShift, 100}, {true, "alpha1", kShift, kShift, 100},
        {true, "alpha1", ".?123", ".?123", 85}, {true, "alpha1", "space", "space", 85},
        {true, "alpha1", ",", ",", 100},        {false, "symbol1", "ABC", "ABC", 70},
        {true, "symbol1", "ABC", "ABC", 70},    {false, "symbol1", "1", "1", 100},
        {true, "symbol1", "1", "1", 85},        {true, "symbol1", kPage2, kPage2, 85},
        {false, "symbol2", kEuro, kEuro, 100},  {true, "symbol2", kEuro, kEuro, 85},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.openField();
        // Shift has to be tapped first, while the letters are showing: on the symbol pages a page
        // key stands in its place.
        if (c.shifted) rig.tap(kShift);
        if (c.layout != "alpha1") rig.tap(".?123");
        if (c.layout == "symbol2") rig.tap(kPage2);
        auto key = rig.kb().findKey(c.label);
        ASSERT_TRUE(key) << c.label;
        EXPECT_EQ(key->shownLabel, c.shown) << c.label << " shift " << c.shifted;
        EXPECT_EQ(key->labelSize, c.size) << c.label << " shift " << c.shifted;
    }
}

TEST(libKeyboard, theShiftKeyShowsItsStateInItsFace) {
    Rig rig;
    rig.openField();
    // Looks the key up afresh at each call, because a change of layout builds the keys again and a
    // pointer kept from before would show an old face.
    auto shift = [&] { return rig.kb().findKey(kShift); };
    EXPECT_EQ(shift()->face->fill, engine::Color::rgb255(75, 75, 75));
    rig.tap(kShift);
    EXPECT_EQ(shift()->face->fill, engine::Color::rgb255(100, 200, 100));
    rig.tapAll({".?123", "ABC"}); // built again: the state is applied again
    EXPECT_EQ(shift()->face->fill, engine::Color::rgb255(100, 200, 100));
    rig.tap(kShift);
    EXPECT_EQ(shift()->face->fill, engine::Color::rgb255(75, 75, 75));
}

// One set of untyped option values and the look they should lead to. A value of the wrong kind has
// to give the same look as no value at all.
struct OptionCase {
    nlohmann::json values;
    engine::Color panel;
    float panelTop;
    double labelSize;
};

TEST(libKeyboard, optionsAreTakenOnlyInTheirOwnKind) {
    const engine::Color dark = engine::Color::rgb255(15, 15, 15);
    // Padding counts above and below the rows: with 5 the panel is 4 * 146 + 10 = 594 high and
    // starts at 686, against 690 with the default of 3. A number written as a string, or a boolean
    // given for a size, leaves the default.
    const OptionCase cases[] = {
        {{}, dark, 690, 100},
        {{{"colorBgKeyboard", {0.5, 0.25, 0, 1}}}, {0.5f, 0.25f, 0, 1}, 690, 100},
        {{{"colorBgKeyboard", {128, 128, 128, 1}}}, dark, 690, 100}, // not fractions
        {{{"colorBgKeyboard", {0.5, 0.5, 0.5}}}, dark, 690, 100},    // three parts
        {{{"colorBgKeyboard", "grey"}}, dark, 690, 100},
        {{{"colorBgKeyboard", {0.5, "0.5", 0.5, 1}}}, dark, 690, 100},
        {{{"padding", 5}}, dark, 686, 100},
        {{{"padding", "5"}}, dark, 690, 100},
        {{{"bmfSize", 80}}, dark, 690, 80},
        {{{"bmfSize", true}}, dark, 690, 100},
    };
    for (const auto& c : cases) {
        Rig rig;
        libKeyboard::Options o;
        o.bmfFont = global.bmf["arial"];
        o.values = c.values;
        auto kb = KeyboardFactory.create(*rig.rt, o);
        kb->keyboard_name = "alpha1";
        // A bare field without a text box is enough to be the keyboard's input.
        auto field = std::make_shared<libKeyboard::FieldText>();
        kb->input = field;
        kb->show();
        // Showing is over after about 200 ms, so the bounds read below are those of a panel at
        // rest.
        rig.rt->advance(250);
        EXPECT_EQ(kb->panel()->fill, c.panel) << c.values.dump();
        EXPECT_FLOAT_EQ(kb->panel()->contentBounds().yMin, c.panelTop) << c.values.dump();
        EXPECT_EQ(kb->findKey("q")->labelSize, c.labelSize) << c.values.dump();
    }
}

struct AreaCase {
    std::optional<double> width, height; // absent: the option's default
    float panelTop, right, bottom;
};

TEST(libKeyboard, theKeyboardStandsAtTheBottomOfTheContentAreaItIsGiven) {
    // In the smaller area the top is 3 * 181 - 6 = 537, so the panel is 1000 - 537 = 463 high
    // instead of 590: the keys shrink with the area.
    const AreaCase cases[] = {
        {{}, {}, 690, 768, 1280},
        {600, 1000, 3 * 181 - 6, 600, 1000},
    };
    for (const auto& c : cases) {
        Rig rig;
        libKeyboard::Options o;
        o.bmfFont = global.bmf["arial"];
        // An absent value leaves the field of Options untouched, so the first case runs on the
        // defaults.
        if (c.width) o.width = *c.width;
        if (c.height) o.height = *c.height;
        auto kb = KeyboardFactory.create(*rig.rt, o);
        auto field = std::make_shared<libKeyboard::FieldText>();
        kb->input = field;
        kb->show();
        rig.rt->advance(250);
        auto panel = kb->panel()->contentBounds();
        EXPECT_FLOAT_EQ(panel.yMin, c.panelTop) << c.right;
        EXPECT_FLOAT_EQ(panel.xMax, c.right) << c.right;
        EXPECT_FLOAT_EQ(panel.yMax, c.bottom) << c.right;
        EXPECT_NEAR(kb->findKey("p")->cell->contentBounds().xMax, c.right, 0.01) << c.right;
        // The last row ends 3 above the area's bottom, the same margin as on the full-size screen.
        EXPECT_NEAR(kb->findKey("done")->cell->contentBounds().yMax, c.bottom - 3, 0.01) << c.right;
    }
}

// ---------------------------------------------------------------------------------------------
// Typing

struct TypingCase {
    // taps are key labels in order. typed is the buffer afterwards, and shifted the state that is
    // left, which outlasts changes of layout and typed letters alike.
    Labels taps;
    std::string typed;
    bool shifted;
};

TEST(libKeyboard, typingAndCase) {
    const TypingCase cases[] = {
        {{"a"}, "a", false},
        {{kShift, "a"}, "A", true},
        {{kShift, "a", "b"}, "AB", true}, // a lock, not a one-letter shift
        {{kShift, kShift, "a"}, "a", false},
        {{kShift, ".?123", kPage2, kEuro}, kEuro, true},
        {{kShift, ".?123", "1", "?"}, "1?", true},
        {{".?123", "1", "space", "ABC", "q"}, "1 q", false},
        {{kShift, ".?123", "ABC", "z"}, "Z", true},
        {{"a", "done"}, "a", false},
        {{"a", ",", "space", "."}, "a, .", false},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.openField();
        rig.tapAll(c.taps);
        EXPECT_EQ(rig.kb().buffer, c.typed);
        EXPECT_EQ(rig.kb().isShifted, c.shifted);
    }
}

TEST(libKeyboard, aPlayerTypesAWholeName) {
    for (int fps : {30, 60}) {
        Rig rig(at(fps));
        rig.openField();
        // Shift is a lock, so each capital needs one tap before it and another after it.
        rig.tapAll({kShift, "a", kShift, "n", "n", "space", kShift, "l", kShift, "e", "e"});
        EXPECT_EQ(rig.box->getText(), "Ann Lee");
        rig.tapAll({".?123", kPage2, kEuro, "done"});
        // Hiding takes about 150 ms, so by now the view has faded out completely.
        rig.rt->advance(200);
        EXPECT_EQ(rig.box->getText(), "Ann Lee" + kEuro);
        EXPECT_FALSE(rig.kb().isAttached());
        EXPECT_FALSE(rig.kb().isShow);
        EXPECT_EQ(rig.kb().view->alpha, 0);
    }
}

// left is the text expected after the given number of taps on the delete key.
struct DeleteCase {
    std::string start;
    int deletes;
    std::string left;
};

TEST(libKeyboard, aDeleteRemovesAWholeLetter) {
    // A letter is a whole UTF-8 sequence: the three bytes of the euro sign go in one tap. Deleting
    // from an empty text leaves it empty.
    const DeleteCase cases[] = {
        {kEuro, 1, ""},        {"a" + kEuro, 1, "a"},       {"Ann", 2, "A"}, {"", 1, ""},
        {"x\xC3\xA9", 1, "x"}, {"ab\xE2\x82", 1, "ab\xE2"}, // a damaged saved name loses one stray byte at a
                                                            // time
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.box->setText(c.start);
        rig.openField();
        for (int i = 0; i < c.deletes; ++i)
            rig.tap("del");
        EXPECT_EQ(rig.box->getText(), c.left) << c.start;
    }
}

// Holding delete: nothing for 160 ms, then a letter every 70 ms from 230 ms on.
struct HoldCase {
    // Time from the press to the release, in milliseconds on the runtime's clock; deleted is the
    // total, counting a letter removed by the press or the release itself.
    double heldMs;
    int deleted;
};

TEST(libKeyboard, holdingDelete) {
    // Repetitions fall at 230, 300, 370, 440 and 510 ms: a hold of 420 ms catches three of them
    // and one of 560 ms all five. A hold too short for a repetition deletes its one letter at the
    // release.
    const HoldCase cases[] = {
        {100, 1}, // released before 160 ms: exactly one
        {200, 1}, // released before the first repetition: still one
        {290, 1}, // the repetition's first letter, and the release deletes nothing more
        {420, 3}, {560, 5},
    };
    for (int fps : {30, 60}) {
        for (const auto& c : cases) {
            Rig rig(at(fps));
            rig.box->setText("abcdefghijklmnopqrst");
            rig.openField();
            rig.press("del");
            // Read right after the press, so that the hold is measured from the moment the key
            // went down.
            const double start = rig.rt->now();
            rig.stepUntil(start, c.heldMs);
            rig.release("del");
            // Running on after the release gives a repetition that was not stopped the chance to
            // show up in the count.
            rig.rt->run(10);
            // The text is plain ASCII, one byte a letter, so the byte count of the string is also
            // its letter count.
            EXPECT_EQ(rig.box->getText().size(), 20u - c.deleted) << c.heldMs << " ms at " << fps;
        }
    }
}

// The computer's Backspace deletes at the press, then keeps the delete key's pace on the frame
// clock: again at 230 ms and every 70 ms after, until it is let go.
TEST(libKeyboard, holdingBackspace) {
    // One letter goes at the press and the rest at 230 + 70n: 340 ms adds those at 230 and 300,
    // making 3, and 980 ms adds the eleven from 230 to 930, making 12.
    const HoldCase cases[] = {
        {100, 1}, {200, 1}, {270, 2}, {340, 3}, {620, 7}, {980, 12},
    };
    for (int fps : {30, 60}) {
        for (const auto& c : cases) {
            Rig rig(at(fps));
            rig.box->setText("abcdefghijklmnopqrst");
            rig.openField();
            EXPECT_TRUE(rig.kb().onKey({"backspace", engine::KeyPhase::Down}));
            const double start = rig.rt->now();
            rig.stepUntil(start, c.heldMs);
            EXPECT_TRUE(rig.kb().onKey({"backspace", engine::KeyPhase::Up}));
            // Half a second after the key is up nothing more may go; a repeat still running would
            // delete about seven letters in this time.
            rig.rt->advance(500);
            EXPECT_EQ(rig.box->getText().size(), 20u - c.deleted) << c.heldMs << " ms at " << fps;
        }
    }
}

TEST(libKeyboard, holdingDeleteEmptiesLetterByLetterAndSlidingOffStopsIt) {
    for (int fps : {30, 60}) {
        Rig rig(at(fps));
        rig.box->setText("A" + kEuro + "n");
        rig.openField();
        rig.press("del");
        const double start = rig.rt->now();
        rig.stepUntil(start, 235);
        EXPECT_EQ(rig.kb().buffer, "A" + kEuro + "n") << fps; // the first letter goes at 230 ms
        // Records each new state of the buffer as the frames pass. Two letters lost in one frame,
        // or half a euro sign left behind, would show as a wrong entry in the list.
        std::vector<std::string> seen{rig.kb().buffer};
        while (rig.rt->now() < start + 600) {
            rig.rt->step();
            if (rig.kb().buffer != seen.back()) seen.push_back(rig.kb().buffer);
        }
        EXPECT_EQ(seen, (std::vector<std::string>{"A" + kEuro + "n", "A" + kEuro, "A", ""})) << fps;
        rig.release("del");

        rig.box->setText("abcdefgh");
        rig.openField();
        rig.press("del");
        rig.rt->advance(330); // two letters gone
        EXPECT_EQ(rig.kb().buffer, "abcdef") << fps;
        auto del = rig.keyBounds("del");
        // 20 above the top of the key is outside its bounds, and leaving the bounds is what ends
        // the repeat, though the finger is still down.
        rig.rt->injectTouch(engine::Phase::Moved, del.centreX(), del.yMin - 20);
        rig.rt->step();
        rig.rt->advance(500);
        rig.rt->injectTouch(engine::Phase::Ended, del.centreX(), 420); // on nothing
        rig.rt->step();
        rig.rt->advance(200);
        EXPECT_EQ(rig.kb().buffer, "abcdef") << fps;
        // A touch that nothing takes would close the keyboard at its end; this one began on a key
        // and must not count as such.
        EXPECT_TRUE(rig.kb().isAttached()) << "a finger that slid off a key closes nothing";
    }
}

TEST(libKeyboard, aCancelledPressTypesNothing) {
    Rig rig;
    rig.openField();
    auto a = rig.keyBounds("a");
    rig.rt->injectTouch(engine::Phase::Began, a.centreX(), a.centreY());
    rig.rt->step();
    rig.rt->injectTouch(engine::Phase::Cancelled, a.centreX(), a.centreY());
    rig.rt->step();
    EXPECT_EQ(rig.kb().buffer, "");
    // Cancelling also has to give the face its idle colour back, or the key would look held from
    // then on.
    EXPECT_EQ(rig.kb().findKey("a")->face->fill, engine::Color::rgb255(75, 75, 75));
}

TEST(libKeyboard, aDialogOpeningUnderAHeldKeyLetsItGoAndItsReleaseTypesNothing) {
    Rig rig;
    rig.box->setText("abc");
    rig.openField();
    auto del = rig.keyBounds("del");
    auto a = rig.keyBounds("a");
    // Two fingers with their own ids: 1 holds delete, whose repeat is pending, and 2 holds a
    // letter, whose preview is up.
    rig.rt->injectTouch(engine::Phase::Began, del.centreX(), del.centreY(), 1);
    rig.rt->injectTouch(engine::Phase::Began, a.centreX(), a.centreY(), 2);
    rig.rt->step();
    auto dialog = rig.rt->overlay().add(engine::make<engine::Group>());
    // Opening the modal has to let go of both keys at once: the colour and the preview are checked
    // before another frame is stepped.
    rig.rt->pushModal(dialog);
    EXPECT_EQ(rig.kb().findKey("a")->face->fill, engine::Color::rgb255(75, 75, 75));
    EXPECT_FALSE(rig.kb().preview()->isVisible);
    rig.rt->advance(500); // the delete key's repeat stopped with its finger
    // The fingers are lifted only now, over the same keys. Neither release may type or delete,
    // since the presses they belonged to have ended.
    rig.rt->injectTouch(engine::Phase::Ended, a.centreX(), a.centreY(), 2);
    rig.rt->injectTouch(engine::Phase::Ended, del.centreX(), del.centreY(), 1);
    rig.rt->step();
    EXPECT_EQ(rig.kb().buffer, "abc");
}

TEST(libKeyboard, theNewestFingerOnAKeyIsTheOneThatCounts) {
    Rig rig;
    rig.openField();
    auto a = rig.keyBounds("a");
    rig.rt->injectTouch(engine::Phase::Began, a.centreX(), a.centreY(), 1);
    // The second finger lands on the same key, 5 to the right, and takes the key over from the
    // first.
    rig.rt->injectTouch(engine::Phase::Began, a.centreX() + 5, a.centreY(), 2);
    rig.rt->injectTouch(engine::Phase::Ended, a.centreX(), a.centreY(), 1);
    rig.rt->step();
    // The first finger's release types nothing, and the key keeps its pressed colour because
    // finger 2 still holds it. One letter comes from the two presses, at the second release.
    EXPECT_EQ(rig.kb().buffer, "");
    EXPECT_EQ(rig.kb().findKey("a")->face->fill, engine::Color::rgb255(28, 180, 240));
    rig.rt->injectTouch(engine::Phase::Ended, a.centreX() + 5, a.centreY(), 2);
    rig.rt->step();
    EXPECT_EQ(rig.kb().buffer, "a");
}

TEST(libKeyboard, aKeyboardThatIsGoneHearsNothingMoreFromItsKeysOrTimers) {
    Rig rig;
    rig.box->setText("abc");
    rig.openField();
    auto a = rig.keyBounds("a");
    rig.press("del"); // its repeat would be due in 160 ms
    // This reference keeps the keys alive and lets the end of the test check that they are still
    // on screen.
    auto keys = rig.kb().view;
    Key_board.reset(); // its view stays in the overlay, keys and all
    rig.rt->advance(500);
    // The letter key and the text box are both still there to be hit. Their handlers, like the
    // pending repeat, must cope with a keyboard that no longer exists.
    rig.rt->tapAt(a.centreX(), a.centreY());
    rig.rt->tapAt(Rig::kBoxX, Rig::kBoxY);
    rig.rt->advance(500);
    EXPECT_EQ(rig.box->getText(), "abc");
    EXPECT_FALSE(keys->isRemoved());
}

TEST(libKeyboard, aReleaseOffTheKeyTypesNothing) {
    Rig rig;
    rig.openField();
    auto a = rig.keyBounds("a");
    rig.rt->injectTouch(engine::Phase::Began, a.centreX(), a.centreY());
    rig.rt->step();
    EXPECT_EQ(rig.kb().findKey("a")->face->fill, engine::Color::rgb255(28, 180, 240));
    EXPECT_TRUE(rig.kb().preview()->isVisible);
    auto s = rig.keyBounds("s");
    // Sliding on to a neighbour does not press it: the preview goes, and the release over "s"
    // types neither letter.
    rig.rt->injectTouch(engine::Phase::Moved, s.centreX(), s.centreY());
    rig.rt->step();
    EXPECT_FALSE(rig.kb().preview()->isVisible);
    rig.rt->injectTouch(engine::Phase::Ended, s.centreX(), s.centreY());
    rig.rt->step();
    EXPECT_EQ(rig.kb().buffer, "");
    EXPECT_EQ(rig.kb().findKey("a")->face->fill, engine::Color::rgb255(75, 75, 75));
}

// ---------------------------------------------------------------------------------------------
// Preview

struct PreviewCase {
    // Expected left and right edges of the preview in content units, for keys at the screen's
    // edges and away from them.
    std::string label;
    float xMin, xMax;
};

TEST(libKeyboard, thePreviewStandsOnTheKeyInsideTheScreen) {
    // The preview is 1.25 times the cell: 76.8 * 1.25 = 96 wide. Over "q", centred at 38.4, it
    // would start at -9.6, so it is moved to 0; over "p" it would end at 777.6 and is moved back
    // to 768.
    const PreviewCase cases[] = {
        {"q", 0, 96},    // moved right to stay on screen
        {"p", 672, 768}, // moved left
        {"g", 336, 432}, // centred over the key, which spans 345.6 .. 422.4
        {"z", 105.6f, 201.6f},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.openField();
        rig.tap(kShift);
        rig.press(c.label);
        const auto& preview = *rig.kb().preview();
        ASSERT_TRUE(preview.isVisible) << c.label;
        auto b = preview.contentBounds();
        auto key = rig.keyBounds(c.label);
        EXPECT_NEAR(b.xMin, c.xMin, 0.01) << c.label;
        EXPECT_NEAR(b.xMax, c.xMax, 0.01) << c.label;
        // It stands directly on top of the cell, so the finger on the key does not cover it.
        EXPECT_NEAR(b.yMax, key.yMin, 0.01) << c.label;
        EXPECT_NEAR(b.height(), 146 * 1.25, 0.01) << c.label;
        // The label as written in the layout, whatever the shift state.
        auto label = std::dynamic_pointer_cast<libBmf::BmfText>(preview.children().back());
        // The label is the last child, drawn over the background; the cast yields null if
        // something else has taken that place.
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), c.label);
        rig.release(c.label);
        EXPECT_FALSE(preview.isVisible);
    }
    Rig rig;
    rig.openField();
    rig.press("del");
    // Delete is a command key and gets no preview.
    EXPECT_FALSE(rig.kb().preview()->isVisible);
}

// ---------------------------------------------------------------------------------------------
// Showing and hiding

TEST(libKeyboard, showAndHideTakeTheirTimeInFrames) {
    for (int fps : {30, 60}) {
        Rig rig(at(fps));
        // The resting place of a hidden keyboard is 640 down and fully transparent.
        EXPECT_EQ(rig.kb().view->y, 640);
        EXPECT_EQ(rig.kb().view->alpha, 0);
        rig.rt->tapAt(Rig::kBoxX, Rig::kBoxY);
        const double start = rig.rt->now();
        rig.stepUntil(start, 45);
        EXPECT_EQ(rig.kb().view->y, 640) << fps; // 50 ms still
        rig.stepUntil(start, 180);
        EXPECT_GT(rig.kb().view->y, 0) << fps;
        EXPECT_LT(rig.kb().view->y, 640) << fps;
        EXPECT_FALSE(rig.kb().isShow) << fps;
        // 50 ms of waiting and 150 ms of sliding end at 200. The extra step lets the last frame
        // land at either rate, so the end values are compared exactly.
        rig.stepUntil(start, 210);
        rig.rt->step();
        EXPECT_EQ(rig.kb().view->y, 0) << fps;
        EXPECT_EQ(rig.kb().view->alpha, 1) << fps;
        EXPECT_TRUE(rig.kb().isShow) << fps;

        rig.kb().hide();
        // isShow is not symmetrical: it turns true when the slide in has ended, but false as soon
        // as hide is called.
        EXPECT_FALSE(rig.kb().isShow) << fps;
        const double hidden = rig.rt->now();
        rig.stepUntil(hidden, 130);
        EXPECT_GT(rig.kb().view->alpha, 0) << fps;
        rig.stepUntil(hidden, 160);
        rig.rt->step();
        EXPECT_EQ(rig.kb().view->y, 640) << fps;
        EXPECT_EQ(rig.kb().view->alpha, 0) << fps;
    }
}

TEST(libKeyboard, onShowAndOnHideAtTheEndOfTheirAnimations) {
    Rig rig;
    int shown = 0, hidden = 0;
    libKeyboard::Options o;
    o.bmfFont = global.bmf["arial"];
    o.onShow = [&] { ++shown; };
    o.onHide = [&] { ++hidden; };
    auto kb = KeyboardFactory.create(*rig.rt, o);
    libKeyboard::TextBoxOptions t;
    // Ties the box to this keyboard instead of the Rig's own, so that touching the box opens the
    // one with the callbacks.
    t.keyboard = kb;
    auto box = KeyboardFactory.newTextBox(*rig.rt, t);
    box->setPosition(384, 500);
    rig.rt->sceneLayer().insert(box);
    rig.rt->tapAt(384, 500);
    // 150 ms is inside the showing, which lasts about 200; a callback made at its start would
    // already have been counted.
    rig.rt->advance(150);
    EXPECT_EQ(shown, 0);
    rig.rt->advance(100);
    EXPECT_EQ(shown, 1);
    kb->hide();
    rig.rt->advance(100);
    EXPECT_EQ(hidden, 0);
    rig.rt->advance(100);
    EXPECT_EQ(hidden, 1);
    kb->hide(); // safe while hidden
    rig.rt->advance(200);
    // Hiding a keyboard that is already hidden still runs to its end and calls onHide again, so a
    // handler has to bear repeated calls.
    EXPECT_EQ(hidden, 2);
    EXPECT_EQ(shown, 1);
}

TEST(libKeyboard, theLayoutAndShiftArePickedUpAgainAtTheNextShowing) {
    Rig rig;
    rig.openField();
    // Closed on the second symbol page with shift on; hiding resets neither of them.
    rig.tapAll({kShift, ".?123", kPage2, "done"});
    rig.rt->advance(200);
    EXPECT_FALSE(rig.kb().isShow);
    rig.openField();
    EXPECT_EQ(rig.kb().layoutShowing(), "symbol2");
    EXPECT_TRUE(rig.kb().isShifted);
    rig.tap(kEuro);
    EXPECT_EQ(rig.box->getText(), kEuro);
}

TEST(libKeyboard, doneHidesAndTypesNothing) {
    Rig rig;
    bool sawDone = false;
    // The argument tells a field whether it was let go by the done key.
    rig.box->text->onDetach = [&](bool done) { sawDone = done; };
    rig.openField();
    rig.tapAll({"h", "i", "done"});
    EXPECT_EQ(rig.box->getText(), "hi");
    EXPECT_FALSE(rig.kb().isAttached());
    EXPECT_TRUE(sawDone);
    rig.rt->advance(200);
    EXPECT_EQ(rig.kb().view->y, 640);
}

TEST(libKeyboard, aTouchOnThePanelBetweenKeysNeitherTypesNorHides) {
    Rig rig;
    rig.openField();
    rig.tap("a");
    // 912 is the middle of the second row, which runs from 839 to 985, and its first key starts at
    // 38.4, so x = 20 meets nothing but the panel.
    rig.rt->tapAt(20, 912); // left of "a", in the panel's margin of the centred row
    rig.rt->advance(200);
    EXPECT_EQ(rig.kb().buffer, "a");
    EXPECT_TRUE(rig.kb().isShow);
    EXPECT_TRUE(rig.kb().isAttached());
}

TEST(libKeyboard, aTouchThatNothingTakesHidesTheKeyboardAndWritesTheField) {
    Rig rig;
    rig.openField();
    rig.tapAll({"o", "k"});
    // A spot above the panel, whose top is at 690. The touch is injected in two halves to show
    // which of them closes the keyboard.
    rig.rt->injectTouch(engine::Phase::Began, 384, 560);
    rig.rt->step();
    EXPECT_TRUE(rig.kb().isShow) << "only its end hides the keyboard";
    rig.rt->injectTouch(engine::Phase::Ended, 384, 560);
    rig.rt->step();
    EXPECT_FALSE(rig.kb().isShow);
    EXPECT_FALSE(rig.kb().isAttached());
    EXPECT_EQ(rig.box->getText(), "ok");
}

// ---------------------------------------------------------------------------------------------
// The text box

TEST(libKeyboard, noTextBoxWithoutAKeyboard) {
    Rig rig;
    libKeyboard::TextBoxOptions o;
    // The factory answers null instead of building a box that could never be typed into, so
    // callers have to check the result.
    EXPECT_EQ(KeyboardFactory.newTextBox(*rig.rt, o), nullptr);
}

TEST(libKeyboard, aDisabledBoxSwallowsTouchesAndOpensNothing) {
    Rig rig;
    int below = 0;
    auto under = engine::make<engine::Rect>(768.f, 1280.f);
    under->anchorX = under->anchorY = 0;
    under->touch = [&](engine::TouchEvent&) { return ++below, true; };
    // At the bottom of the layer and anchored at its top left corner, the rectangle covers the
    // whole screen. It would count the touch if the disabled box let it through.
    rig.rt->sceneLayer().insertAt(0, under);
    rig.box->setEnabled(false);
    rig.openField();
    EXPECT_FALSE(rig.kb().isAttached());
    EXPECT_FALSE(rig.kb().isShow);
    EXPECT_EQ(rig.kb().view->alpha, 0);
    EXPECT_EQ(below, 0);
    rig.box->setEnabled(true);
    rig.openField();
    EXPECT_TRUE(rig.kb().isShow);
}

TEST(libKeyboard, aTextWiderThanTheBoxShowsItsEndRightAligned) {
    Rig rig;
    const auto& text = *rig.box->text;
    // The box is 380 wide and positions are taken from its centre, so its edges lie at -190 and
    // 190.
    EXPECT_EQ(text.widthBox, 380);
    rig.box->setText("Annabelle Lee of the Kingdom by the Sea");
    EXPECT_GT(text.textWidth(), 380);
    // An overlong text is shifted left until its end meets the right edge; a short one starts at
    // the left edge.
    EXPECT_NEAR(text.x + text.textWidth(), 190, 0.01);
    rig.box->setText("Ann");
    EXPECT_FLOAT_EQ(text.x, -190);
    // No text at all is taken as an empty one.
    rig.box->setText(std::nullopt);
    EXPECT_EQ(rig.box->getText(), "");
    EXPECT_EQ(text.textWidth(), 0);
}

TEST(libKeyboard, anEmptyAttachedBoxShowsOnlyTheCursorAtItsLeftEdge) {
    Rig rig;
    rig.openField();
    const auto& cursor = *rig.kb().cursor;
    EXPECT_EQ(cursor.type_text, "bitfont");
    ASSERT_TRUE(cursor.object);
    // While a field is attached the cursor is a child of that field's container, so it is placed
    // and clipped along with the text.
    EXPECT_EQ(cursor.object->parent(), rig.box->container.get());
    EXPECT_TRUE(cursor.object->isVisible);
    EXPECT_FLOAT_EQ(cursor.object->x, -190);
    EXPECT_EQ(rig.box->text->textWidth(), 0);
    auto bar = std::dynamic_pointer_cast<libBmf::BmfText>(cursor.object);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->text(), "|");
    EXPECT_EQ(bar->size(), 85);
}

TEST(libKeyboard, typingUntilTheBoxIsFullKeepsTheEndAndTheCursorInView) {
    Rig rig;
    rig.openField();
    const auto& text = *rig.box->text;
    const auto& cursor = *rig.kb().cursor;
    rig.tap("w");
    EXPECT_FLOAT_EQ(text.x, -190);
    EXPECT_NEAR(cursor.object->x, -190 + text.textWidth(), 0.01);
    // With the one above, 13 wide letters in all; the assertion after the loop makes sure that
    // they really overflow the box before the positions are judged.
    for (int i = 0; i < 12; ++i)
        rig.tap("w");
    ASSERT_GT(text.textWidth() + cursor.width(), 380);
    // The cursor takes the right edge and the text ends where the cursor begins, so the letter
    // just typed stays in view.
    EXPECT_NEAR(cursor.object->x + cursor.width(), 190, 0.01);
    EXPECT_NEAR(text.x + text.textWidth(), cursor.object->x, 0.01);
    auto clip = rig.box->container->contentBounds();
    auto bar = cursor.object->contentBounds();
    EXPECT_GE(bar.xMin, clip.xMin);
    EXPECT_LE(bar.xMax, clip.xMax + 0.01);
    rig.tap("done");
    // With the cursor gone, its room goes back to the text, which moves right by the cursor's
    // width.
    EXPECT_NEAR(text.x + text.textWidth(), 190, 0.01) << "detached, its end stays at the right edge";
}

TEST(libKeyboard, touchingTheAttachedBoxAgainChangesNothing) {
    Rig rig;
    rig.openField();
    rig.tapAll({kShift, "a", "b"});
    // A second touch on the same box must not attach it anew, which could reload the text or reset
    // the shift state.
    rig.openField();
    EXPECT_EQ(rig.kb().buffer, "AB");
    EXPECT_EQ(rig.box->getText(), "AB");
    EXPECT_TRUE(rig.kb().isShow);
    EXPECT_TRUE(rig.kb().isAttached());
    EXPECT_TRUE(rig.kb().isShifted);
}

TEST(libKeyboard, anotherFieldTakesOverAndTheFirstKeepsItsText) {
    Rig rig;
    libKeyboard::TextBoxOptions o;
    // Both boxes share one keyboard. This one is given no bitmap font, which decides the kind of
    // cursor it gets.
    o.keyboard = Key_board;
    o.width = 300;
    o.height = 60;
    auto second = KeyboardFactory.newTextBox(*rig.rt, o);
    second->setPosition(384, 500);
    second->setText("Bo");
    rig.rt->sceneLayer().insert(second);
    rig.openField();
    rig.tap("x");
    // Goes straight from one box to the other without closing the keyboard: the first must be let
    // go with its text, and the buffer reloaded from the second.
    rig.rt->tapAt(384, 500);
    rig.rt->advance(250);
    EXPECT_EQ(rig.box->getText(), "x");
    EXPECT_EQ(rig.kb().buffer, "Bo");
    EXPECT_EQ(rig.kb().cursor->type_text, "text"); // a system-font field gets a system-font cursor
    rig.tap("y");
    EXPECT_EQ(second->getText(), "Boy");
    EXPECT_EQ(rig.box->getText(), "x");
}

TEST(libKeyboard, theCursorBlinksAndStaysWhileAKeyIsHeld) {
    for (int fps : {30, 60}) {
        Rig rig(at(fps));
        rig.rt->tapAt(Rig::kBoxX, Rig::kBoxY);
        const double start = rig.rt->now();
        const auto& bar = *rig.kb().cursor->object;
        struct At {
            double ms;
            bool visible;
        };
        // From 400 ms on the cursor changes once between one sample and the next; the samples keep
        // clear of the changes, so a frame more or less makes no difference at 30 or 60.
        for (auto [ms, visible] :
             {At{200, true}, At{400, true}, At{600, false}, At{850, true}, At{1100, false}}) {
            rig.stepUntil(start, ms);
            rig.rt->step();
            EXPECT_EQ(bar.isVisible, visible) << ms << " ms at " << fps;
        }
        rig.press("a");
        // 600 ms is long enough for the cursor to have gone dark if it went on blinking during the
        // hold.
        rig.rt->advance(600);
        EXPECT_TRUE(bar.isVisible) << fps;
        rig.release("a");
        EXPECT_EQ(rig.kb().buffer, "a");
        rig.kb().hide();
        EXPECT_FALSE(bar.isVisible);
        // On hiding, the cursor returns from the field's container to the keyboard's view, so it
        // does not depend on a box that may go away.
        EXPECT_EQ(bar.parent(), rig.kb().view.get());
    }
}

// ---------------------------------------------------------------------------------------------
// The desktop keyboard

struct DesktopCase {
    // Steps run in order: text goes to the keyboard's onText, keys through the game's own key
    // handler.
    std::vector<std::string> steps; // "text:..." typed or pasted, "key:..." pressed
    std::string field;
    bool attached;
};

TEST(libKeyboard, desktopTyping) {
    // Backspace takes off whole letters, of two or four bytes here. A tab and an incomplete
    // sequence are dropped. Text ends at the first line break, so a clipboard that starts with one
    // adds nothing. The arrow and letter keys type nothing themselves: letters arrive as text.
    const DesktopCase cases[] = {
        {{"text:Ann Lee"}, "Ann Lee", true},
        {{"text:\xC3\xA9t\xC3\xA9", "key:backspace"}, "\xC3\xA9t", true},
        {{"text:a\xF0\x9F\x98\x80", "key:backspace"}, "a", true},
        {{"text:a\tb"}, "ab", true},
        {{"text:\xE2\x82", "text:z"}, "z", true},
        {{"text:Bo", "key:enter"}, "Bo", false},
        {{"text:Bo", "key:escape"}, "Bo", false},
        {{"text:Ann\nsecond line"}, "Ann", true}, // a pasted clipboard
        {{"text:\r\nAnn"}, "", true},
        {{"text:ab", "key:left", "key:p", "text:c"}, "abc", true},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.openField();
        for (const auto& s : c.steps) {
            // Splits at the first colon, so the value keeps any that follow.
            const auto colon = s.find(':');
            const auto kind = s.substr(0, colon), value = s.substr(colon + 1);
            if (kind == "text") rig.kb().onText(value);
            if (kind == "key") {
                // Enter closes the field and goes on to the screen, which may take it as its OK.
                EXPECT_EQ(startup::onKey(*rig.rt, {value, engine::KeyPhase::Down}), value != "enter")
                    << value;
            }
        }
        rig.rt->advance(200);
        EXPECT_EQ(rig.box->getText(), c.field) << c.steps.front();
        EXPECT_EQ(rig.kb().isAttached(), c.attached) << c.steps.front();
    }
}

TEST(libKeyboard, withoutAFieldTheDesktopKeysAreTheGamesAgain) {
    Rig rig;
    rig.kb().onText("lost");
    EXPECT_EQ(rig.kb().buffer, "");
    // false means the keyboard did not take the key, which leaves it to the game.
    EXPECT_FALSE(rig.kb().onKey({"backspace", engine::KeyPhase::Down}));
    EXPECT_FALSE(rig.kb().onKey({"p", engine::KeyPhase::Down}));
    rig.openField();
    // With a field attached even a letter key is claimed, though it types nothing here; otherwise
    // typing a name could set off the game's shortcuts.
    EXPECT_TRUE(rig.kb().onKey({"p", engine::KeyPhase::Down}));
    EXPECT_FALSE(rig.kb().onKey({"back", engine::KeyPhase::Down})) << "the phone's back key is the game's";
}

} // namespace

namespace {

TEST(libKeyboard, clearInputLetsTheFieldGoUnwritten) {
    Rig rig;
    rig.box->setText("Ann");
    rig.openField();
    rig.tap("e");
    // The field already holds "Anne", because it is updated at each tap; letting go adds no
    // further write.
    rig.kb().clearInput();
    EXPECT_FALSE(rig.kb().isAttached());
    EXPECT_EQ(rig.box->getText(), "Anne") << "the field kept the last update";
    // The keys are still on screen, but with no field attached a tap reaches neither the old box
    // nor the cursor.
    rig.tap("x");
    EXPECT_EQ(rig.box->getText(), "Anne");
    EXPECT_FALSE(rig.kb().cursor->object->isVisible);
    rig.kb().hide();
    EXPECT_EQ(rig.box->getText(), "Anne");
}

TEST(libKeyboard, aKeyPressedWhileSlidingOutShowsNoCursor) {
    Rig rig;
    rig.openField();
    rig.kb().hide();
    // One frame into the slide the keys can still be hit, so the press below reaches a keyboard
    // that is on its way out.
    rig.rt->step();
    rig.press("a");
    // Holding a key normally keeps the cursor lit; that must not bring it back once its field has
    // been let go.
    EXPECT_FALSE(rig.kb().cursor->object->isVisible);
    rig.release("a");
}

TEST(libKeyboard, typedTextComesThroughTheRuntimeWhileAFieldIsAttached) {
    Rig rig;
    EXPECT_FALSE(rig.rt->isTextInputOn());
    // Sent before any field is attached: it has to vanish rather than wait in the buffer for the
    // next field.
    rig.rt->injectText("lost");
    rig.rt->step();
    EXPECT_EQ(rig.kb().buffer, "");
    rig.openField();
    EXPECT_TRUE(rig.rt->isTextInputOn());
    rig.rt->injectText("Zo\xC3\xAB");
    // Injected text is delivered with the next frame, so the box is read after a step.
    rig.rt->step();
    EXPECT_EQ(rig.box->getText(), "Zo\xC3\xAB");
    rig.tap("done");
    // Done switches the runtime's text input off as soon as the field is let go, without waiting
    // for the slide to end.
    EXPECT_FALSE(rig.rt->isTextInputOn());
}

TEST(libKeyboard, whileShownATapThatNothingTakesIsSwallowed) {
    Rig rig;
    // Something on screen that takes touches but not taps.
    auto pad = engine::make<engine::Rect>(100.f, 100.f);
    pad->setPosition(384, 560);
    // Taking the touch keeps it from counting as one that nothing took, which would close the
    // keyboard; the tap that follows has no taker here.
    pad->touch = [](engine::TouchEvent&) { return true; };
    rig.rt->sceneLayer().insert(pad);
    rig.openField();
    int heard = 0;
    // Stands for the game's own tap handling: it would hear the tap if the keyboard did not
    // swallow it first.
    rig.rt->addTapListener([&](const engine::TapEvent&) { return ++heard, true; });
    rig.rt->tapAt(384, 560);
    EXPECT_EQ(heard, 0);
    EXPECT_TRUE(rig.kb().isShow) << "the touch was taken: it closes nothing";
    rig.kb().hide();
    // Waits until the slide out is over, so that the second tap meets a fully hidden keyboard.
    rig.rt->advance(200);
    rig.rt->tapAt(384, 560);
    EXPECT_EQ(heard, 1) << "hidden, the keyboard takes nothing";
}

} // namespace
