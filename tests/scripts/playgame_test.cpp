#include "global.h"
#include "libKeyboard.h"
#include "playgame.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using engine::Phase;

namespace {

class PlaySceneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The options are read here, so a derived fixture has to fill them in before it calls this
        // SetUp.
        rt = harness::gameRuntime(options);
        // These tests skip the load screen, which otherwise fills global.audio, so the sounds are
        // put there before the play scene opens.
        for (const auto& name : global.list_audio)
            global.audio[name] = rt->mixer().load("audio/" + name + global.ext_audio, false);
        // The real menu is another screen's business; here it only has to be somewhere to go.
        harness::standInScene(*rt, "scripts/menu");
        rt->scenes().go("scripts/playgame");
        rt->run(2);
    }

    harness::Options options;
    // Null while another scene is current. play() does not check for that, so call it only when
    // the play scene is showing.
    playgame::Scene* scene() { return dynamic_cast<playgame::Scene*>(rt->scenes().current()); }
    game& play() { return *scene()->groupGame; }

    void key(const std::string& name) {
        rt->injectKey(name);
        rt->step();
    }
    // One step for each phase, so press, move and release are handled in separate frames.
    void touch(Phase phase, float x, float y) {
        rt->injectTouch(phase, x, y);
        rt->step();
    }
    void tap(const engine::DisplayObject& o) {
        // The centre is worked out once, before the press, so the release lands on the same point
        // even if the object moves while held.
        auto b = o.contentBounds();
        float x = b.centreX(), y = b.centreY();
        touch(Phase::Began, x, y);
        touch(Phase::Ended, x, y);
    }
    // Counts every click recorded so far, so tests compare it with a count taken beforehand.
    int clicks() {
        auto played = harness::mixer(*rt).played();
        return static_cast<int>(std::count(played.begin(), played.end(), "click"));
    }
    // The last sound started on a channel.
    std::string lastOn(int channel) {
        const auto& calls = harness::mixer(*rt).calls;
        // Goes backwards and stops at the first play on the channel. An empty result means nothing
        // was started there since the list was last cleared.
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->op == "play" && it->channel == channel) return it->sound;
        return "";
    }

    std::unique_ptr<engine::Runtime> rt;
};

TEST_F(PlaySceneTest, BackKeysPauseAndResumeWithAClick) {
    // All three keys run in the same scene, so each round relies on the one before having resumed
    // the game.
    for (const char* name : {"backspace", "escape", "p"}) {
        SCOPED_TRACE(name);
        int before = clicks();
        key(name);
        EXPECT_TRUE(global.isPause);
        EXPECT_TRUE(scene()->boxPause->isVisible);
        EXPECT_FALSE(play().isFallAttached());
        EXPECT_EQ(clicks(), before + 1);

        // Within the dialog's first 200 ms its buttons do nothing, but the back key resumes.
        tap(*scene()->boxPause->btnClose);
        EXPECT_TRUE(global.isPause);
        key(name);
        EXPECT_FALSE(global.isPause);
        EXPECT_FALSE(global.isShowPopup);
        EXPECT_FALSE(scene()->boxPause->isVisible);
        EXPECT_TRUE(play().isFallAttached());
        EXPECT_EQ(clicks(), before + 2);
    }
}

TEST_F(PlaySceneTest, CloseButtonResumesOnceTheDialogIsAwake) {
    key("backspace");
    // The dialog's buttons ignore touches for its first 200 ms; without this wait the tap would do
    // nothing.
    rt->advance(200);
    tap(*scene()->boxPause->btnClose);
    EXPECT_FALSE(global.isPause);
    EXPECT_FALSE(scene()->boxPause->isVisible);
    EXPECT_EQ(lastOn(1), "soundtrack1");
}

TEST_F(PlaySceneTest, BackKeyDoesNothingWhileTheGameOverDialogIsOpen) {
    scene()->boxGameover->show();
    int before = clicks();
    key("backspace");
    key("p");
    EXPECT_FALSE(global.isPause);
    EXPECT_FALSE(scene()->boxPause->isVisible);
    // An unchanged count shows that the keys were ignored, and not that a pause was opened and
    // closed again.
    EXPECT_EQ(clicks(), before);
}

TEST_F(PlaySceneTest, BackKeyDoesNothingOnTheReloadScene) {
    rt->scenes().go("scripts/reload");
    ASSERT_EQ(rt->scenes().currentName(), "scripts/reload");
    int before = clicks();
    key("backspace"); // reaches the reload scene before its 10 ms have run out
    EXPECT_EQ(clicks(), before);
    EXPECT_FALSE(global.isPause);
    // Two frames are enough for the 10 ms to run out, after which the play scene opens by itself.
    rt->run(2);
    EXPECT_EQ(rt->scenes().currentName(), "scripts/playgame");
}

TEST_F(PlaySceneTest, DesktopKeysPlayTheColumnUnlessPaused) {
    auto& column = *play().current_tiles_view;
    // The column starts at 3, so left gives 2 and the two rights then give 4.
    key("left");
    EXPECT_EQ(column.col, 2);
    key("right");
    key("right");
    EXPECT_EQ(column.col, 4);
    // Cycling moves the values down by one place and brings the bottom one to the top: from 1, 2,
    // 3 the first two places become 3, 1. The tiles are counted from 1.
    int top = column.tiles[1]->value, bottom = column.tiles[3]->value;
    key("up");
    EXPECT_EQ(column.tiles[1]->value, bottom);
    EXPECT_EQ(column.tiles[2]->value, top);
    // Read right before the key, because the column also falls by itself and earlier steps may
    // have moved it.
    int row = column.row;
    key("down");
    EXPECT_EQ(column.row, row + 1);

    key("p");
    for (const char* name : {"left", "right", "up", "down", "space"})
        key(name);
    // Everything must be exactly as before the pause. The row shows that the fall is held too, as
    // five steps have gone by since.
    EXPECT_EQ(column.col, 4);
    EXPECT_EQ(column.row, row + 1);
    EXPECT_EQ(column.tiles[1]->value, bottom);
    EXPECT_FALSE(play().downExpress);

    key("p");
    key("space");
    EXPECT_TRUE(play().downExpress);
}

TEST_F(PlaySceneTest, LeavingStopsTheGameAndItsMusicAndForgetsTheKeys) {
    // A weak pointer watches the old game without keeping it alive. Two outcomes are accepted
    // below: the game is gone, or something still holds it but it has been removed. Testing
    // expired() first means lock() is used only on a game that still exists.
    std::weak_ptr<game> old = scene()->groupGame;
    // Channel 1 carries the music. It has to be active now, or finding it silent after leaving
    // would prove nothing.
    ASSERT_TRUE(rt->mixer().isActive(1));
    global.timer.append(rt->timers().after(5000, [] {}));
    rt->scenes().go("scripts/menu");
    ASSERT_EQ(rt->scenes().currentName(), "scripts/menu");
    EXPECT_TRUE(old.expired() || old.lock()->isRemoved());
    EXPECT_FALSE(rt->mixer().isActive(1));
    EXPECT_EQ(global.timer.size(), 0u);
    // The key listener went with the scene: a key now reaches nothing of it.
    key("left");
    key("p");
    EXPECT_FALSE(global.isPause);
    EXPECT_EQ(rt->scenes().currentName(), "scripts/menu");
}

TEST_F(PlaySceneTest, ReloadStartsAFreshGame) {
    // Leave the first game in a state no new game starts in.
    play().setLevelTint(3);
    play().textScore->setText("00123");
    play().textZandrix->setText("00045");
    play().textLevel->setText("002");
    // A track index carried over into the new game would start something other than soundtrack1 on
    // channel 1.
    play().trackIndex = 3;
    std::weak_ptr<game> old = scene()->groupGame;

    key("backspace");
    rt->advance(200);
    tap(*scene()->boxPause->btnReload);
    // Gives the change of scene time to finish. The assertion on the name comes first because
    // play() can be used only once the play scene is current again.
    rt->run(3);
    ASSERT_EQ(rt->scenes().currentName(), "scripts/playgame");
    ASSERT_TRUE(old.expired() || old.lock()->isRemoved());

    EXPECT_EQ(play().textScore->text(), "00000");
    EXPECT_EQ(play().textZandrix->text(), "00000");
    EXPECT_EQ(play().textLevel->text(), "000");
    EXPECT_EQ(play().colorIndex, 1);
    // colorIndex counts from 1 and the color tables from 0, so index 1 goes with entry 0.
    EXPECT_EQ(play().board->b1->tint, global.level_color1[0].color());
    EXPECT_EQ(play().city1->tint, global.level_color3[0].color());
    EXPECT_EQ(lastOn(1), "soundtrack1");
    EXPECT_FALSE(global.isPause);
    EXPECT_FALSE(global.isShowPopup);
    EXPECT_TRUE(play().isFallAttached());
}

// A short game through the touch surface: move, cycle, drop onto the floor, clear, pause, switch
// the music off, resume, reload.
TEST_F(PlaySceneTest, AShortSessionThroughTouches) {
    auto& g = play();
    // Bound to the first column itself and not to whatever current_tiles_view holds later, which
    // is what lets the check after the landing see that a new column has taken over.
    auto& column = *g.current_tiles_view;
    EXPECT_EQ(lastOn(1), "soundtrack1");

    touch(Phase::Began, 300, 800); // a 70-unit swipe right: one column
    touch(Phase::Moved, 370, 800);
    touch(Phase::Ended, 370, 800);
    EXPECT_EQ(column.col, 4);

    int top = column.tiles[1]->value, bottom = column.tiles[3]->value;
    touch(Phase::Began, 300, 800); // a tap: cycle
    touch(Phase::Ended, 300, 800);
    EXPECT_EQ(column.tiles[1]->value, bottom);
    EXPECT_EQ(column.tiles[2]->value, top);
    EXPECT_EQ(lastOn(3), "change");

    // Three of a kind, flicked down: they land on the floor and clear.
    column.setTypeTiles(2);
    // The finger goes 100 units down within three frames, and the game takes this as a flick and
    // sets downExpress; the sideways swipe above moved the column and the still tap cycled it.
    touch(Phase::Began, 300, 600);
    touch(Phase::Moved, 300, 650);
    touch(Phase::Ended, 300, 700);
    EXPECT_TRUE(g.downExpress);
    rt->advance(3000);
    EXPECT_EQ(g.clearedCount, 3);
    EXPECT_EQ(g.score, 3);
    EXPECT_EQ(g.textScore->text(), "00003");
    EXPECT_NE(g.current_tiles_view.get(), &column);

    tap(*g.btnPause);
    EXPECT_TRUE(global.isPause);
    rt->advance(200);
    tap(*scene()->boxPause->btnMusic);
    EXPECT_FALSE(global.isMusic());
    // Drops the soundtrack started earlier from the record, so an empty result below can only mean
    // that closing the dialog started no music.
    harness::mixer(*rt).calls.clear();
    tap(*scene()->boxPause->btnClose);
    EXPECT_FALSE(global.isPause);
    EXPECT_EQ(lastOn(1), ""); // no music with the switch off

    key("p");
    rt->advance(200);
    tap(*scene()->boxPause->btnReload);
    rt->run(3);
    EXPECT_EQ(play().score, 0);
    // The score starts over, but the music switch is a setting and stays off in the new game.
    EXPECT_FALSE(global.isMusic());
}

// ---- The end of a game: the game-over dialog and the score upload, on the real keyboard ----

class GameOverInPlay : public PlaySceneTest {
  protected:
    // The order matters: the service address must be in the options before the base class builds
    // the runtime from them, and the runtime must exist before the scripted back end can be
    // installed in it.
    void SetUp() override {
        options.config.scoreServiceUrl = "http://127.0.0.1:9/"; // answered by the scripted back end
        PlaySceneTest::SetUp();
        auto scripted = std::make_unique<engine::ScriptedHttp>();
        // The plain pointer is taken before ownership moves to the runtime, so tests can still
        // script replies and read requests. It is good only as long as the runtime keeps that
        // object.
        http = scripted.get();
        rt->setHttp(std::move(scripted));
        answer(200);
        // Not zero, so a test can see the score move to old_score and TotalScores go back to 0.
        global.TotalScores = 4242;
        over().show();
    }
    Box::GameOverDialog& over() { return *scene()->boxGameover; }
    Box::UploadDialog& upload() { return *over().boxUpload; }
    void tapKey(const std::string& label) {
        auto key = Key_board->findKey(label);
        // A failed ASSERT leaves only this helper: the test is marked as failed, but the caller
        // carries on with its next key.
        ASSERT_TRUE(key) << label;
        tap(*key->cell);
    }
    // The name field touched and the keyboard slid in.
    void openField() {
        tap(*upload().textbox->bg);
        // Keys are tapped where they are at that moment, so typing has to wait until the keyboard
        // has slid in.
        rt->advance(250);
        ASSERT_TRUE(Key_board->isShow);
    }
    void type(const std::string& letters) {
        // A space goes to the key labelled space and any other character to the key with that very
        // label, so a character the current layout lacks fails the test.
        for (char c : letters)
            tapKey(c == ' ' ? "space" : std::string(1, c));
    }
    void answer(int status) {
        engine::ScriptedReply r;
        r.status = status;
        http->answer("", r);
    }
    // The name pair of the last request.
    std::string sentName() const {
        if (http->requested.empty()) return "(nothing sent)";
        const auto& url = http->requested.back();
        // Cuts out the pair between two ampersands. In a&username=bo&x=1 the first is at 1 and the
        // next at 13, so 11 characters from position 2 give username=bo. If the pair comes last,
        // no second ampersand is found and substr stops at the end of the address.
        auto from = url.find("&username=");
        return url.substr(from + 1, url.find('&', from + 1) - from - 1);
    }

    engine::ScriptedHttp* http = nullptr;
};

TEST_F(GameOverInPlay, ANameTypedOnTheKeyboardIsSentAndLeadsToTheMenu) {
    tap(*over().btnYes);
    openField();
    type("ann lee");
    EXPECT_EQ(upload().textbox->getText(), "ann lee");
    tapKey("done");
    rt->advance(200);
    EXPECT_FALSE(Key_board->isAttached());
    EXPECT_EQ(upload().textbox->getText(), "ann lee");
    tap(*upload().btnOk);
    rt->run(2);
    // The space arrives as a plus, as form encoding writes it in a query.
    EXPECT_EQ(sentName(), "username=ann+lee");
    EXPECT_EQ(rt->scenes().currentName(), "scripts/menu");
    EXPECT_EQ(global.old_score, 4242);
    EXPECT_EQ(global.TotalScores, 0);
}

TEST_F(GameOverInPlay, ATouchOnTheDimmedAreaClosesTheKeyboardAndKeepsTheText) {
    tap(*over().btnYes);
    openField();
    type("kim");
    touch(Phase::Began, 40, 300);
    touch(Phase::Ended, 40, 300);
    rt->advance(200);
    EXPECT_FALSE(Key_board->isAttached());
    EXPECT_EQ(upload().textbox->getText(), "kim");
    EXPECT_TRUE(upload().isVisible);
    EXPECT_TRUE(global.isShowPopup);
    // Only the keyboard has closed: the upload dialog stays open with its text, and nothing is
    // sent until the player confirms.
    EXPECT_TRUE(http->requested.empty());
}

TEST_F(GameOverInPlay, CancelAfterTypingBringsBackTheSavedName) {
    global.DataGame.set("Username", "saved");
    // The dialogs were built before the name was stored, so the field is set by hand to match.
    // Typing then adds to it, and Cancel has to bring back the stored name.
    upload().textbox->setText("saved");
    tap(*over().btnYes);
    openField();
    type("xy");
    EXPECT_EQ(upload().textbox->getText(), "savedxy");
    tapKey("done");
    rt->advance(200);
    tap(*upload().btnCancel);
    EXPECT_EQ(upload().textbox->getText(), "saved");
    EXPECT_TRUE(over().view->isVisible);
    EXPECT_TRUE(over().btnNo->isEnabled);
}

TEST_F(GameOverInPlay, DesktopKeysAnswerTheDialogAndEnterSendsTheName) {
    key("backspace");
    EXPECT_TRUE(over().view->isVisible);
    key("y");
    ASSERT_TRUE(upload().isVisible);
    // The back key and the game-over keys do nothing on the upload dialog.
    for (const char* name : {"backspace", "n", "escape"})
        key(name);
    EXPECT_TRUE(upload().isVisible);
    EXPECT_FALSE(over().view->isVisible);
    EXPECT_FALSE(global.isPause);
    openField();
    type("bo");
    // In the field, Enter closes the keyboard with the text and sends it at once.
    answer(503);
    key("enter");
    EXPECT_FALSE(Key_board->isAttached());
    EXPECT_EQ(sentName(), "username=bo");
    // The reply is handled in a later frame. With status 503 a message opens and the dialog stays,
    // where 200 leads on to the menu.
    rt->step();
    EXPECT_TRUE(upload().boxMessage->isVisible);
    // The back key leaves the message where it is; Enter is its OK, and Enter again sends.
    key("backspace");
    EXPECT_TRUE(upload().boxMessage->isVisible);
    key("enter");
    EXPECT_TRUE(upload().isVisible);
    key("enter");
    // The first Enter only closed the message; the second one sent, which brings the requests from
    // one to two with the typed name kept.
    EXPECT_EQ(http->requested.size(), 2u);
    EXPECT_EQ(sentName(), "username=bo");
}

TEST_F(GameOverInPlay, EscapeAnswersNo) {
    key("escape");
    rt->run(2);
    EXPECT_EQ(rt->scenes().currentName(), "scripts/menu");
    // Answering no goes straight to the menu, without the upload dialog and without a request.
    EXPECT_TRUE(http->requested.empty());
}

} // namespace
