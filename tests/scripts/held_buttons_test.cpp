// A finger held on a button while a dialog comes or goes, replayed through real touches: the press
// beneath a new dialog is cancelled, and a press ends with its touch.
#include "Box.h"
#include "global.h"
#include "menu.h"
#include "playgame.h"
#include "support/harness.h"

#include <gtest/gtest.h>

using engine::Phase;

namespace {

struct Centre {
    float x, y;
};
Centre centreOf(const engine::DisplayObject& o) {
    auto b = o.contentBounds();
    return {b.centreX(), b.centreY()};
}

// Each test gets its own runtime, with every sound in list_audio loaded before a scene runs. Input
// is injected, a step handles it, and the scene is then asked what came of it.
struct HeldButtons : ::testing::Test {
    std::unique_ptr<engine::Runtime> rt = harness::gameRuntime();
    void SetUp() override {
        for (const auto& name : global.list_audio)
            global.audio[name] = rt->mixer().load("audio/" + name + global.ext_audio, false);
    }
    // Injects one phase and runs one frame, so its effect is there when the call returns. Began
    // and Ended are separate calls, which lets a test open or close a dialog between them.
    void touch(Phase phase, Centre c) {
        rt->injectTouch(phase, c.x, c.y);
        rt->step();
    }
    void back() {
        rt->injectKey("backspace");
        rt->step();
    }
    // Looked up anew on each call rather than kept, as a scene change may end the scene; the cast
    // gives null for a scene of another type.
    playgame::Scene* play() { return dynamic_cast<playgame::Scene*>(rt->scenes().find("scripts/playgame")); }
    menu::Scene* menuScene() { return dynamic_cast<menu::Scene*>(rt->scenes().find("scripts/menu")); }
};

} // namespace

TEST_F(HeldButtons, PauseMenuHeldWhileBackResumesDoesNothingAndTheColumnAnswersAfter) {
    harness::standInScene(*rt, "scripts/menu");
    rt->scenes().go("scripts/playgame");
    rt->run(2);
    back();
    rt->advance(250);
    // The first back paused the game. The centre is read 250 ms later, and the second back comes
    // while the finger is still down on the button.
    Centre menu = centreOf(*play()->boxPause->btnMenu);
    touch(Phase::Began, menu);
    back();
    EXPECT_FALSE(global.isPause);
    touch(Phase::Ended, menu);
    EXPECT_EQ(rt->scenes().currentName(), "scripts/playgame");
    EXPECT_EQ(rt->focusOf(1), nullptr);
    // The next press goes where it lands, not to the hidden button.
    touch(Phase::Began, {384, 700});
    EXPECT_NE(rt->focusOf(1), play()->boxPause->btnMenu.get());
    touch(Phase::Ended, {384, 700});
    EXPECT_EQ(rt->focusOf(1), nullptr);
}

TEST_F(HeldButtons, ExitCancelHeldWhileBackClosesTheQuestionLeavesPlayWorking) {
    harness::standInScene(*rt, "scripts/playgame");
    rt->scenes().go("scripts/menu");
    rt->run(2);
    back();
    ASSERT_TRUE(menuScene()->isShowExit());
    rt->advance(250);
    Centre cancel = centreOf(*menuScene()->messageBox.boxMessage->btnCancel);
    touch(Phase::Began, cancel);
    back();
    EXPECT_FALSE(menuScene()->isShowExit());
    touch(Phase::Ended, cancel);
    EXPECT_EQ(rt->focusOf(1), nullptr);
    EXPECT_FALSE(global.isShowPopup);
    // A fresh press on Play must start the game, which shows that neither the cancelled touch nor
    // the dialog flag is left behind to block it.
    Centre playNow = centreOf(*menuScene()->btnPlay);
    touch(Phase::Began, playNow);
    touch(Phase::Ended, playNow);
    rt->run(2);
    EXPECT_EQ(rt->scenes().currentName(), "scripts/playgame");
}

TEST_F(HeldButtons, PlayNowHeldWhileTheExitQuestionOpensStartsNoGame) {
    harness::standInScene(*rt, "scripts/playgame");
    rt->scenes().go("scripts/menu");
    rt->run(2);
    Centre playNow = centreOf(*menuScene()->btnPlay);
    touch(Phase::Began, playNow);
    back();
    ASSERT_TRUE(menuScene()->isShowExit());
    touch(Phase::Ended, playNow);
    // Two more frames give a scene change time to happen, so a game started by the release would
    // show in the name below.
    rt->run(2);
    EXPECT_EQ(rt->scenes().currentName(), "scripts/menu");
    EXPECT_TRUE(global.isShowPopup);
}

TEST_F(HeldButtons, PauseButtonHeldAcrossTheEndOfTheWallOpensNoPauseOverGameOver) {
    harness::standInScene(*rt, "scripts/menu");
    rt->scenes().go("scripts/playgame");
    rt->run(2);
    Centre pause = centreOf(*play()->groupGame->btnPause);
    touch(Phase::Began, pause);
    play()->boxGameover->show();
    touch(Phase::Ended, pause);
    EXPECT_FALSE(global.isPause);
    EXPECT_FALSE(play()->boxPause->isVisible);
    EXPECT_TRUE(global.isShowPopup);
}

TEST_F(HeldButtons, TheDialogFlagHoldsThroughNestedDialogs) {
    auto outer = Box::newGameOver(*rt);
    auto inner = Box::newMessage(*rt, std::string("?"), 1);
    rt->overlay().insert(outer);
    rt->overlay().insert(inner);
    struct Step {
        const char* what;
        std::function<void()> act;
        bool flag;
    };
    // The flag must follow the dialogs that are open, not the last call: with both shown, hiding
    // either one leaves it true, and only hiding the last one clears it. The steps share the same
    // two boxes, so each starts from what the one before left.
    for (const Step& s : {Step{"outer shown", [&] { outer->show(); }, true},
                          Step{"message over it", [&] { inner->show(); }, true},
                          Step{"message closed", [&] { inner->hide(); }, true},
                          Step{"message again", [&] { inner->show(); }, true},
                          Step{"outer closed first", [&] { outer->hide(); }, true},
                          Step{"message closed last", [&] { inner->hide(); }, false}}) {
        s.act();
        EXPECT_EQ(global.isShowPopup, s.flag) << s.what;
    }
}
