// Texts that must stay inside their frames and clear of their neighbours.
#include "Box.h"
#include "game.h"

#include "global.h"
#include "support/bot.h"
#include "support/harness.h"

#include <gtest/gtest.h>

namespace {

// The comparisons are strict, so boxes that merely share an edge do not overlap: for 0 to 10 and
// 10 to 20 the test 10 < 10 fails.
bool overlap(const engine::Bounds& a, const engine::Bounds& b) {
    return a.xMin < b.xMax && b.xMin < a.xMax && a.yMin < b.yMax && b.yMin < a.yMax;
}

TEST(Layout, ThePauseTitleStaysClearOfTheCloseButtonAndItsButtonsMatch) {
    auto rt = harness::gameRuntime();
    auto box = Box::newPause(*rt, [] {});
    rt->stage().insert(box);
    box->isVisible = true;
    EXPECT_FALSE(overlap(box->title->contentBounds(), box->btnClose->contentBounds()));
    EXPECT_LE(box->title->contentBounds().xMax, box->panel->contentBounds().xMax);
    // An equal xScale means that both captions are condensed alike. The check after it makes sure
    // that this is not met merely by leaving both at 1.
    EXPECT_FLOAT_EQ(box->btnMenu->text1->xScale, box->btnReload->text1->xScale);
    EXPECT_LT(box->btnReload->text1->xScale, 1.f); // RELOAD does need condensing at this size
}

TEST(Layout, TheButtonsOfEachDialogAreAPairWhoseCaptionsFit) {
    auto rt = harness::gameRuntime();
    // The 2 asks for OK and Cancel together; with 1 the box has OK alone, and there would be no
    // pair to compare.
    auto message = Box::newMessage(*rt, "?", 2);
    auto upload = Box::newUpload(*rt);
    auto over = Box::newGameOver(*rt);
    auto pause = Box::newPause(*rt, [] {});
    // The table holds plain pointers, which stay valid because the four dialogs above live until
    // the test ends.
    const std::pair<const char*, std::pair<libUI::Button*, libUI::Button*>> pairs[] = {
        {"message box", {message->btnOk.get(), message->btnCancel.get()}},
        {"upload", {upload->btnOk.get(), upload->btnCancel.get()}},
        {"game over", {over->btnYes.get(), over->btnNo.get()}},
        {"pause", {pause->btnMenu.get(), pause->btnReload.get()}},
    };
    for (const auto& [dialog, buttons] : pairs) {
        SCOPED_TRACE(dialog);
        auto [left, right] = buttons;
        EXPECT_FLOAT_EQ(left->text1->xScale, right->text1->xScale);
        for (auto* b : {left, right}) {
            // Only the sides are compared, and a caption may reach the very edge of its button's
            // face.
            auto caption = b->text1->contentBounds(), face = b->contentBounds();
            EXPECT_GE(caption.xMin, face.xMin);
            EXPECT_LE(caption.xMax, face.xMax);
        }
    }
}

TEST(Layout, OkAloneInTheMessageBoxKeepsItsOwnWidthAndBesideCancelMatchesIt) {
    auto rt = harness::gameRuntime();
    auto box = Box::newMessage(*rt, "?", 1);
    EXPECT_FLOAT_EQ(box->btnOk->text1->xScale, 1);
    // Going to two buttons and back shows that the condensing is undone: xScale starts at 1, drops
    // below 1 beside Cancel and must return to 1, not keep the narrower value.
    box->setButton(2);
    EXPECT_FLOAT_EQ(box->btnOk->text1->xScale, box->btnCancel->text1->xScale);
    EXPECT_LT(box->btnOk->text1->xScale, 1);
    box->setButton(1);
    EXPECT_FLOAT_EQ(box->btnOk->text1->xScale, 1);
}

TEST(Layout, TheNameLabelIsSetWholeOverTheNameField) {
    auto rt = harness::gameRuntime();
    auto upload = Box::newUpload(*rt);
    rt->stage().insert(upload);
    upload->isVisible = true;
    const auto& label = *upload->lblYourname;
    EXPECT_EQ(label.text(), "Enter your name");
    // Smaller rather than condensed: its letters keep their shape.
    EXPECT_FLOAT_EQ(label.xScale, label.yScale);
    EXPECT_LT(label.size(), 25);
    auto text = label.contentBounds(), field = upload->textbox->contentBounds();
    // The label starts within one unit of the field's left edge and may not run past its right
    // one. As y grows downwards, yMax is the label's lower edge, which has to lie above the top of
    // the field.
    EXPECT_NEAR(text.xMin, field.xMin, 1);
    EXPECT_LE(text.xMax, field.xMax);
    EXPECT_LT(text.yMax, field.yMin);
}

TEST(Layout, TheHeaderLabelsFitTheirCards) {
    auto rt = harness::gameRuntime();
    bot::loadSounds(*rt);
    auto g = game::create(*rt);
    rt->sceneLayer().insert(g);
    // Pointers to the members let one loop serve all three headers without copying what they hold.
    for (auto* header : {&g->groupScore, &g->groupZandrix, &g->groupLevel}) {
        auto b = (*header)->label->contentBounds();
        // The cards stand 75 units in from the right edge and are about 110 wide inside.
        EXPECT_GE(b.xMin, static_cast<float>(_W - 75 - 55));
        // The label may span from _W - 130 to _W - 20, which is 110 units in all.
        EXPECT_LE(b.xMax, static_cast<float>(_W - 75 + 55));
    }
}

} // namespace
