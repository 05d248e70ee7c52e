/*
 * Drives the message, pause, game-over and upload dialogs by injected touches and key names, then
 * checks their public members, the global state, the saved documents and the requests sent. The
 * fixtures share one base that makes a runtime and lays a touch-counting rectangle under the
 * dialogs, so a touch that a dialog lets through shows up as a number. Derived fixtures build
 * their dialog after the base set-up and replace its scene changes with functions that write to a
 * log. For the game-over tests a scripted back end stands in the runtime before the dialog is
 * built, and its list of requests shows what was sent. A test that makes a new runtime has to
 * install that back end and build the dialog again.
 */
#include "Box.h"
#include "Function.h"
#include "Protocol.h"
#include "global.h"
#include "language.h"
#include "libKeyboard.h"
#include "libString.h"
#include "support/harness.h"
#include "support/name_cases.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

using engine::Phase;

namespace {

struct Point {
    float x, y;
};

// The bounds are in stage coordinates, the same ones injectTouch takes, so the result can be
// tapped directly wherever the object's parent stands.
Point centreOf(const engine::DisplayObject& o) {
    auto b = o.contentBounds();
    return {b.centreX(), b.centreY()};
}

// Base of the dialog fixtures: owns the runtime, the floor under the dialogs and the touch
// helpers.
class DialogTest : public ::testing::Test {
  protected:
    void SetUp() override { start(); }

    // Called by SetUp for a new run, and again by a test that passes the former documents folder
    // to act out a restart of the game.
    void start(const std::string& documentsDir = "") {
        harness::Options o;
        o.documentsDir = documentsDir;
        o.config.scoreServiceUrl = "http://127.0.0.1:9/"; // answered by the scripted back end
        rt = harness::gameRuntime(o);
        // The sounds go into global.audio by name; one test takes "click" from there to keep a
        // channel busy.
        for (const auto& name : global.list_audio)
            global.audio[name] = rt->mixer().load("audio/" + name + global.ext_audio, false);
        // Centred at (384, 640), the rectangle covers 0 to 768 by 0 to 1280. It is inserted before
        // the dialogs, so they lie above it and get a touch first.
        floor = engine::make<engine::Rect>(768, 1280);
        floor->setPosition(384, 640);
        // Counts touch events, not taps: a tap that gets through adds 2, one for Began and one for
        // Ended.
        floor->touch = [this](engine::TouchEvent&) {
            ++floorTouches;
            return true;
        };
        rt->stage().insert(floor);
    }

    // Steps a frame after each phase, so the dialog has handled it before the caller looks at the
    // result or sends the next phase.
    void touch(Phase phase, Point p) {
        rt->injectTouch(phase, p.x, p.y);
        rt->step();
    }
    void tap(Point p) {
        touch(Phase::Began, p);
        touch(Phase::Ended, p);
    }
    void tap(const engine::DisplayObject& o) { tap(centreOf(o)); }

    // Counts the clicks played so far in this runtime, not since the last call, so expected values
    // add up through a test.
    int clicks() {
        auto played = harness::mixer(*rt).played();
        return static_cast<int>(std::count(played.begin(), played.end(), "click"));
    }

    // Members of a derived fixture are destroyed before those of its base, so the dialog handles
    // there are released while this runtime still exists.
    std::unique_ptr<engine::Runtime> rt;
    std::shared_ptr<engine::Rect> floor;
    int floorTouches = 0;
};

// ---- Message box ----

class MessageBoxTest : public DialogTest {
  protected:
    // Puts the box at the centre of the stage, above the floor. The box comes back still hidden:
    // the caller has to call show before its buttons can be tapped.
    std::shared_ptr<Box::MessageBox> place(int mode, const std::string& text = "Are you sure?") {
        auto box = Box::newMessage(*rt, text, mode);
        box->setPosition(384, 640);
        rt->stage().insert(box);
        return box;
    }
};

// In mode 2 OK stands at -120 and CANCEL at 120; in mode 1 OK stands alone at 0. Each case creates
// a box in one mode, applies the switches in order and then presses where CANCEL would be.
TEST_F(MessageBoxTest, ModesDecideWhichButtonsArePressable) {
    struct Case {
        const char* name;
        int created;
        std::vector<int> switches;
        float okX;
        bool cancelPressable;
    };
    const std::vector<Case> cases = {
        {"mode 2", 2, {}, -120, true},
        {"mode 1", 1, {}, 0, false},
        {"2 switched to 1", 2, {1}, 0, false},
        {"1 switched to 2", 1, {2}, -120, true},
        {"other values change nothing", 2, {0, 3}, -120, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto box = place(c.created);
        // Values other than 1 and 2 must leave the mode as it was: 2 followed by 0 and 3 still has
        // both buttons.
        for (int m : c.switches)
            box->setButton(m);
        EXPECT_FLOAT_EQ(box->btnOk->x, c.okX);
        EXPECT_FLOAT_EQ(box->btnOk->y, 110);

        int ok = 0, cancel = 0;
        // Where CANCEL stands in mode 2, whether or not it is shown.
        Point cancelAt{384 + 120 * static_cast<float>(_dxScale), 640 + 110 * static_cast<float>(_dyScale)};
        box->show([&] { ++ok; }, [&] { ++cancel; });
        // In mode 1 this tap has to do nothing and leave the box open, or the tap on OK below
        // would have nothing to hit.
        tap(cancelAt);
        EXPECT_EQ(cancel, c.cancelPressable ? 1 : 0);
        if (!c.cancelPressable) {
            tap(*box->btnOk);
            EXPECT_EQ(ok, 1);
        }
        // Holds for both modes, since either button closes the box.
        EXPECT_FALSE(box->isVisible);
        // Takes the box off the stage, so the next case's taps meet that case's box alone.
        box->removeFromParent();
    }
}

TEST_F(MessageBoxTest, LongMessagesWrapWithinThePanel) {
    auto shortBox = place(1, "Sending...");
    auto longBox =
        place(1, "The system is having problems or maintenance. Please try again in a few minutes!");
    // Without glyphs the text would have no lines or width to measure, so the test stops here with
    // the reason.
    ASSERT_FALSE(longBox->message->letter.empty()) << "the pixel font did not load";
    EXPECT_EQ(shortBox->message->lines.size(), 1u);
    EXPECT_GE(longBox->message->lines.size(), 2u);
    // A line may run one glyph past 500, and still stays inside the 600-wide panel.
    EXPECT_LT(longBox->message->contentBounds().width(), longBox->panel->contentBounds().width());
    // However many lines, the text stays inside the panel and above the buttons.
    for (const auto& key : {"server_error", "network_error", "error_charater_special"}) {
        SCOPED_TRACE(key);
        longBox->setMessage(language::get(key));
        auto text = longBox->message->contentBounds();
        EXPECT_GT(text.yMin, longBox->panel->contentBounds().yMin);
        EXPECT_LT(text.yMax, longBox->btnOk->contentBounds().yMin);
    }
    // Sets a long text and then a short one: whatever scaling the long one needed must not stay on
    // the short one.
    shortBox->setMessage(language::get("server_error"));
    shortBox->setMessage("Sending...");
    EXPECT_FLOAT_EQ(shortBox->message->xScale, 1);
}

// An absent text means "leave it", not "clear it", so a caller can show the box again without
// repeating the message.
TEST_F(MessageBoxTest, AnAbsentMessageKeepsTheOldOne) {
    auto box = place(1, "first");
    box->setMessage(std::nullopt);
    EXPECT_EQ(box->message->text(), "first");
    box->setMessage("second");
    EXPECT_EQ(box->message->text(), "second");
}

// The third callback of show runs inside the call itself. Those of the buttons run after the box
// is hidden and the popup flag cleared, so they may open another dialog without its flag being
// cleared behind them.
TEST_F(MessageBoxTest, ShownCallbackComesFirstAndOkComesAfterHiding) {
    auto box = place(2);
    std::vector<std::string> log;
    // Both start as true, so finding them false later proves that the callback ran and read the
    // state after hiding.
    bool visibleInCallback = true, popupInCallback = true;
    box->show(
        [&] {
            log.push_back("ok");
            visibleInCallback = box->isVisible;
            popupInCallback = global.isShowPopup;
        },
        [&] { log.push_back("cancel"); }, [&] { log.push_back("shown"); });
    EXPECT_EQ(log, std::vector<std::string>{"shown"}); // at once, inside show
    EXPECT_TRUE(global.isShowPopup);

    tap(*box->btnOk);
    EXPECT_EQ(log, (std::vector<std::string>{"shown", "ok"}));
    EXPECT_FALSE(visibleInCallback);
    EXPECT_FALSE(popupInCallback);
    EXPECT_FALSE(box->btnOk->isEnabled);
    EXPECT_FALSE(box->btnCancel->isEnabled);
    EXPECT_EQ(clicks(), 1);
}

// The press look of these buttons is a shift of 5 on both axes, 120 to 125 and 110 to 115, with
// the scale left at 1.
TEST_F(MessageBoxTest, PressMovesByFiveWithoutScalingAndClicksOnlyIntoSilence) {
    auto box = place(2);
    box->show();
    auto at = centreOf(*box->btnCancel);
    touch(Phase::Began, at);
    EXPECT_FLOAT_EQ(box->btnCancel->x, 125);
    EXPECT_FLOAT_EQ(box->btnCancel->y, 115);
    EXPECT_FLOAT_EQ(box->btnCancel->xScale, 1);
    // A click still sounding on channel 2 is not cut off.
    rt->mixer().play(global.audio["click"], 2, -1, {});
    // This count already includes the click started by hand above, so an equal count after the
    // release means that the button added none.
    int before = clicks();
    touch(Phase::Ended, at);
    EXPECT_EQ(clicks(), before);
    // The button goes back to its place on release even when its click is left out.
    EXPECT_FLOAT_EQ(box->btnCancel->x, 120);
}

// showMessageBox turns bgmodal on, but pressing OK hides the box alone. A caller that wants the
// layer gone has to hide it in its own callback.
TEST_F(MessageBoxTest, ShowMessageBoxLeavesTheDimmingLayerToTheCaller) {
    auto root = engine::make<engine::Group>();
    rt->stage().insert(root);
    auto host = Function::newMessageBox(*rt, *root);
    EXPECT_FALSE(host.bgmodal->isVisible);
    EXPECT_FALSE(host.boxMessage->isVisible);
    EXPECT_EQ(host.boxMessage->message->text(), "");

    int ok = 0;
    Function::showMessageBox(*rt, host, "Network connection error.", 1, [&] { ++ok; });
    EXPECT_TRUE(host.bgmodal->isVisible);
    EXPECT_EQ(host.boxMessage->message->text(), "Network connection error.");
    EXPECT_EQ(host.boxMessage->mode, 1);
    tap(*host.boxMessage->btnOk);
    EXPECT_EQ(ok, 1);
    EXPECT_FALSE(host.boxMessage->isVisible);
    EXPECT_TRUE(host.bgmodal->isVisible);
}

// ---- Pause dialog ----

class PauseTest : public DialogTest {
  protected:
    // The base goes first because build needs the runtime and because the dialog must be inserted
    // above the floor.
    void SetUp() override {
        DialogTest::SetUp();
        build();
    }
    // Also called by the restart test, which needs a new dialog in a new runtime.
    void build() {
        box = Box::newPause(*rt, [this] { ++closed; });
        // The log entry notes whether the dialog was still visible at the moment of the scene
        // change; that is how the tests see the order of hiding and leaving.
        box->goToScene = [this](const std::string& name) {
            calls.push_back("goto " + name + (box->isVisible ? " (shown)" : " (hidden)"));
        };
        box->showInterstitial = [this] { calls.push_back("interstitial"); };
        rt->stage().insert(box);
    }
    // The buttons wake 200 ms after show, so a test that presses one has to wait this long first.
    void showAndWait() {
        box->show();
        rt->advance(200);
    }
    // Gives nullopt as long as no settings document exists, which lets a test tell "never written"
    // from "written with the old value".
    std::optional<nlohmann::json> savedSettings() {
        auto text = rt->files().readDocument(global.settingFile);
        if (!text) return std::nullopt;
        return nlohmann::json::parse(*text);
    }

    std::shared_ptr<Box::PauseDialog> box;
    int closed = 0;
    std::vector<std::string> calls;
};

TEST_F(PauseTest, IsBuiltHiddenAndDisabled) {
    EXPECT_FALSE(box->isVisible);
    for (auto* b : {&box->btnMusic, &box->btnSound, &box->btnClose, &box->btnMenu, &box->btnReload})
        EXPECT_FALSE((*b)->isEnabled);
    EXPECT_FALSE(global.isShowPopup);
}

// A tap takes two frames, far less than the delay, so it lands while the buttons are still asleep.
// The dialog must swallow it all the same: the floor counts nothing.
TEST_F(PauseTest, ButtonsDoNothingInTheFirst200Ms) {
    for (auto* b : {&box->btnMusic, &box->btnSound, &box->btnClose, &box->btnMenu, &box->btnReload}) {
        SCOPED_TRACE((*b)->name);
        box->show();
        EXPECT_TRUE(global.isShowPopup);
        tap(**b);
        EXPECT_EQ(closed, 0);
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(clicks(), 0);
        EXPECT_TRUE(global.isMusic());
        EXPECT_TRUE(global.isSound());
        EXPECT_EQ(floorTouches, 0);
        box->hide();
    }
    // Hidden before its delay ran out, the dialog keeps its buttons disabled.
    box->show();
    // The delay started by show is still running here. It must not wake the buttons of a dialog
    // that has been hidden since, although 300 ms take it past its end.
    box->hide();
    rt->advance(300);
    EXPECT_FALSE(box->btnClose->isEnabled);
}

// The same point is tapped twice: blocked while the dialog is up, then counted as 2 events once it
// is hidden.
TEST_F(PauseTest, ShownDialogSwallowsTouchesAndHidingRemovesTheBlock) {
    showAndWait();
    EXPECT_TRUE(box->btnClose->isEnabled);
    tap(Point{40, 40});
    EXPECT_EQ(floorTouches, 0);
    box->hide();
    EXPECT_FALSE(box->isVisible);
    EXPECT_FALSE(global.isShowPopup);
    EXPECT_FALSE(box->btnMenu->isEnabled);
    tap(Point{40, 40});
    EXPECT_EQ(floorTouches, 2);
}

// The wake-up runs as the named timer "delayEnabled". The callback comes after the buttons are
// enabled, so it may rely on them.
TEST_F(PauseTest, ShowRunsItsCallbackWhenTheButtonsWake) {
    bool enabledInCallback = false;
    int shown = 0;
    box->show([&] {
        ++shown;
        enabledInCallback = box->btnReload->isEnabled;
    });
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(global.timer.named.count("delayEnabled"));
    rt->advance(200);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(enabledInCallback);
}

TEST_F(PauseTest, CloseRunsTheCloseCallbackWithAClick) {
    showAndWait();
    tap(*box->btnClose);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(clicks(), 1);
}

// The order matters: the dialog is hidden first, the scene changes next and the ad is asked for
// last.
TEST_F(PauseTest, MenuHidesThenChangesSceneThenAsksForAnAd) {
    showAndWait();
    tap(*box->btnMenu);
    EXPECT_EQ(calls, (std::vector<std::string>{"goto scripts/menu (hidden)", "interstitial"}));
    EXPECT_FALSE(global.isShowPopup);
    EXPECT_EQ(clicks(), 1);
}

// Unlike the menu button, this one leaves the dialog visible during the scene change and asks for
// no ad, since the log has this one entry.
TEST_F(PauseTest, ReloadChangesSceneWithoutHidingFirst) {
    showAndWait();
    tap(*box->btnReload);
    EXPECT_EQ(calls, std::vector<std::string>{"goto scripts/reload (shown)"});
}

TEST_F(PauseTest, MenuReallyGoesToTheMenuScene) {
    harness::standInScene(*rt, "scripts/menu");
    box->removeFromParent();
    // A fresh dialog without the recording functions, so the press goes through the dialog's own
    // scene change to the runtime.
    box = Box::newPause(*rt, [] {});
    rt->stage().insert(box);
    showAndWait();
    tap(*box->btnMenu);
    EXPECT_EQ(rt->scenes().currentName(), "scripts/menu");
}

// On each switch text1 is the label for on and text2 the one for off. The setting is changed after
// the dialog was built, so show has to read it anew.
TEST_F(PauseTest, SwitchesShowTheSettingsWhenShown) {
    global.setting.set("isMusic", false);
    box->show();
    EXPECT_TRUE(box->btnMusic->text2->isVisible);
    EXPECT_TRUE(box->btnSound->text1->isVisible);
}

TEST_F(PauseTest, SwitchPressesAreSavedAtOnceAndSurviveARestart) {
    // Kept before the runtime goes, because the second one must open the same documents folder to
    // find the saved settings.
    std::string dir = rt->files().documentsDir();
    showAndWait();

    tap(*box->btnMusic);
    EXPECT_FALSE(global.isMusic());
    EXPECT_TRUE(box->btnMusic->text2->isVisible);
    ASSERT_TRUE(savedSettings());
    EXPECT_EQ((*savedSettings())["isMusic"], false);
    EXPECT_EQ(clicks(), 1);

    // Sound off still clicks; sound back on is silent; off again clicks.
    tap(*box->btnSound);
    // Fits a click decided by the setting as it was before the press: on to off sounds, off to on
    // does not.
    EXPECT_EQ(clicks(), 2);
    EXPECT_EQ((*savedSettings())["isSound"], false);
    tap(*box->btnSound);
    EXPECT_EQ(clicks(), 2);
    EXPECT_EQ((*savedSettings())["isSound"], true);
    tap(*box->btnSound);
    EXPECT_EQ(clicks(), 3);

    // The dialog's handle is released before the runtime it was built on.
    box.reset();
    rt.reset();
    start(dir);
    // The saved settings have to be loaded before show, which sets the labels from them.
    Function::load_data_state(*rt);
    build();
    box->show();
    EXPECT_TRUE(box->btnMusic->text2->isVisible);
    EXPECT_FALSE(box->btnMusic->text1->isVisible);
    EXPECT_TRUE(box->btnSound->text2->isVisible);
}

// A switch acts on a release over itself. Sliding 200 down first leaves the setting, the label and
// the sound alone, and no settings document is written.
TEST_F(PauseTest, ASwitchPressEndingOutsideChangesNothing) {
    showAndWait();
    auto at = centreOf(*box->btnMusic);
    touch(Phase::Began, at);
    touch(Phase::Moved, Point{at.x, at.y + 200});
    touch(Phase::Ended, Point{at.x, at.y + 200});
    EXPECT_TRUE(global.isMusic());
    EXPECT_TRUE(box->btnMusic->text1->isVisible);
    EXPECT_EQ(clicks(), 0);
    EXPECT_FALSE(savedSettings());
    // Switches have no press look.
    EXPECT_FLOAT_EQ(box->btnMusic->x, 0);
    EXPECT_FLOAT_EQ(box->btnMusic->y, -90);
}

// ---- Game-over dialog ----

// The query string's pairs, in their order.
std::vector<std::string> pairsOf(const std::string& url) {
    std::vector<std::string> out;
    const auto q = url.find('?');
    if (q == std::string::npos) return out;
    const std::string rest = url.substr(q + 1);
    // Splits at each "&" and keeps empty pieces. For "a=1&b=2" the first piece ends at 3, the next
    // starts at 4 and ends at 7, the size, and at becomes 8, which ends the loop. The <= lets a
    // trailing "&" give a last empty pair.
    for (size_t at = 0; at <= rest.size();) {
        // Without a further "&" find returns npos, and min turns that into the end of the string.
        const size_t amp = std::min(rest.find('&', at), rest.size());
        out.push_back(rest.substr(at, amp - at));
        at = amp + 1;
    }
    return out;
}

engine::ScriptedReply status(int code) {
    engine::ScriptedReply r;
    r.status = code;
    return r;
}

engine::ScriptedReply networkFailure() {
    engine::ScriptedReply r;
    r.fails = true;
    return r;
}

// Leaves the request open, so the dialog's own time-out has to end it.
engine::ScriptedReply silence() {
    engine::ScriptedReply r;
    r.neverAnswers = true;
    return r;
}

const char* const kNetworkError = "Network connection error. Please check your network connection!";
const char* const kServerError =
    "The system is having problems or maintenance. Please try again in a few minutes!";

// Tests the game-over dialog together with the upload dialog it owns, against a scripted service.
class GameOverDialogTest : public DialogTest {
  protected:
    // The runtime comes first, then its scripted back end, then the dialog.
    void SetUp() override {
        DialogTest::SetUp();
        useScriptedHttp();
        build();
    }
    void useScriptedHttp() {
        auto scripted = std::make_unique<engine::ScriptedHttp>();
        // Taken before the move, since the runtime owns the object afterwards. The pointer is good
        // as long as that runtime lives, so a test that replaces rt has to call this again.
        http = scripted.get();
        rt->setHttp(std::move(scripted));
        // Until a test says otherwise, the service does not answer.
        http->answer("", silence());
    }
    void build() {
        box = Box::newGameOver(*rt);
        upload = box->boxUpload;
        // Both dialogs write to the same list: entries from the game-over dialog end in " (shown)"
        // or " (hidden)", those from the upload dialog are the bare scene name.
        box->goToScene = [this](const std::string& name) {
            scenes.push_back(name + (box->isVisible ? " (shown)" : " (hidden)"));
        };
        upload->goToScene = [this](const std::string& name) { scenes.push_back(name); };
        rt->stage().insert(box);
    }
    // YES, a name typed into the field, and OK; the service answers with the reply.
    void send(const std::string& name, const engine::ScriptedReply& reply) {
        // The game-over dialog must be showing already. YES is tapped if the upload dialog is not
        // up yet, so the same call serves for a first and a later try.
        http->answer("", reply);
        if (!upload->isVisible) tap(*box->btnYes);
        // Sets the text directly, past the on-screen keyboard, so names can hold characters that
        // the keyboard might not offer.
        upload->textbox->setText(name);
        tap(*upload->btnOk);
        // One more frame after the tap, for a reply without delay to reach the dialog.
        rt->step();
    }
    size_t sent() const { return http->requested.size(); }
    // Pair 0 is the appid, 1 the username and 2 the score. A missing request or pair gives a
    // readable text, so the comparison fails with a reason instead of reading out of range.
    std::string lastPair(size_t index) const {
        if (http->requested.empty()) return "(nothing sent)";
        auto pairs = pairsOf(http->requested.back());
        return index < pairs.size() ? pairs[index] : "(no such pair)";
    }
    // Visibility is a flag of each object, so sending can be on inside a hidden dialog; both have
    // to be checked.
    bool sendingShown() const { return upload->isVisible && upload->sending->isVisible; }
    // boxMessage stays null until the upload dialog first has a message to show, hence the test
    // before it is used.
    bool messageShows(const std::string& text) const {
        return upload->boxMessage && upload->boxMessage->isVisible &&
               upload->boxMessage->message->text() == text;
    }
    std::optional<nlohmann::json> savedGame() {
        auto text = rt->files().readDocument(global.datagameFile);
        if (!text) return std::nullopt;
        return nlohmann::json::parse(*text);
    }

    engine::ScriptedHttp* http = nullptr;
    std::shared_ptr<Box::GameOverDialog> box;
    std::shared_ptr<Box::UploadDialog> upload;
    std::vector<std::string> scenes;
};

// Shorter numbers are filled with zeros on the left to five digits, longer ones are shown whole:
// 42 gives "00042" and 1234567 stays as it is.
TEST_F(GameOverDialogTest, ShowsTheScoresWithAtLeastFiveDigits) {
    struct Case {
        long long total, best;
        const char* shownTotal;
        const char* shownBest;
    };
    for (const Case& c : {Case{0, 0, "00000", "00000"}, Case{42, 42, "00042", "00042"},
                          Case{123456, 9000, "123456", "09000"}, Case{7, 1234567, "00007", "1234567"}}) {
        SCOPED_TRACE(c.shownTotal);
        global.TotalScores = c.total;
        global.DataGame.set("HighScore", c.best);
        box->show();
        EXPECT_EQ(box->textTotalScore->text(), c.shownTotal);
        EXPECT_EQ(box->textHighScore->text(), c.shownBest);
        // The label and the number are centred as one line, 40 units apart.
        auto label = box->lblHighScore->contentBounds();
        auto number = box->textHighScore->contentBounds();
        // Bounds are in stage units, so the gap of 40 is scaled before comparing. The middle of
        // label and number together has to be the stage's middle, 768 / 2 = 384.
        EXPECT_NEAR(number.xMin - label.xMax, 40 * _dxScale, 0.5);
        EXPECT_NEAR((label.xMin + number.xMax) / 2, 384, 0.5);
        box->hide();
    }
}

// Up to five digits the total is set at 60 and the best score at 25. From six digits on both
// shrink: 99999 keeps its size, 123456 does not.
TEST_F(GameOverDialogTest, ScoresOfManyDigitsAreSetSmallerToStayInsideThePanel) {
    struct Case {
        long long total, best;
        bool smallerTotal, smallerBest;
    };
    for (const Case& c : {Case{0, 0, false, false}, Case{99999, 99999, false, false},
                          Case{123456, 123456, true, true}, Case{1234567890, 1234567890, true, true}}) {
        SCOPED_TRACE(c.total);
        global.TotalScores = c.total;
        global.DataGame.set("HighScore", c.best);
        box->show();
        auto panel = box->panel->contentBounds();
        for (const auto* text :
             {box->textTotalScore.get(), box->lblHighScore.get(), box->textHighScore.get()}) {
            auto b = text->contentBounds();
            EXPECT_GT(b.xMin, panel.xMin);
            EXPECT_LT(b.xMax, panel.xMax);
        }
        EXPECT_EQ(box->textTotalScore->size() < 60, c.smallerTotal);
        EXPECT_EQ(box->textHighScore->size() < 25, c.smallerBest);
        // The label shrinks along with its number, so the two still read as one line.
        EXPECT_EQ(box->lblHighScore->size(), box->textHighScore->size());
        box->hide();
    }
}

// There is no wake-up delay as in the pause dialog: the buttons are enabled as soon as show
// returns.
TEST_F(GameOverDialogTest, IsBuiltHiddenAndAnswersAtOnceWhenShown) {
    EXPECT_FALSE(box->isVisible);
    EXPECT_FALSE(box->btnYes->isEnabled);
    EXPECT_FALSE(box->btnNo->isEnabled);
    EXPECT_FALSE(upload->isVisible);
    box->show();
    EXPECT_TRUE(global.isShowPopup);
    EXPECT_TRUE(box->btnYes->isEnabled);
    // Beside the panel, the dimming layer swallows the touch.
    tap(Point{20, 20});
    EXPECT_EQ(floorTouches, 0);
    tap(*box->btnNo);
    EXPECT_EQ(scenes, std::vector<std::string>{"scripts/menu (hidden)"});
    EXPECT_FALSE(global.isShowPopup);
    EXPECT_EQ(clicks(), 1);
    tap(Point{20, 20});
    EXPECT_EQ(floorTouches, 2);
}

TEST_F(GameOverDialogTest, APressReleasedBesideTheButtonDoesNothing) {
    // Presses the button, slides 150 down and lets go there. While held it is scaled to 0.96;
    // afterwards it must be back at its resting place, dx, and at full scale.
    auto slideOff = [this](libUI::Button& b) {
        auto at = centreOf(b);
        touch(Phase::Began, at);
        EXPECT_FLOAT_EQ(b.xScale, 0.96f);
        touch(Phase::Moved, Point{at.x, at.y + 150});
        touch(Phase::Ended, Point{at.x, at.y + 150});
        EXPECT_FLOAT_EQ(b.x, b.dx);
        EXPECT_FLOAT_EQ(b.xScale, 1);
    };
    box->show();
    slideOff(*box->btnYes);
    slideOff(*box->btnNo);
    EXPECT_TRUE(scenes.empty());
    EXPECT_TRUE(box->view->isVisible);
    EXPECT_FALSE(upload->isVisible);
    EXPECT_EQ(clicks(), 0);

    tap(*box->btnYes);
    upload->textbox->setText("Held");
    slideOff(*upload->btnOk);
    slideOff(*upload->btnCancel);
    EXPECT_TRUE(upload->isVisible);
    EXPECT_FALSE(upload->sending->isVisible);
    // CANCEL would have put the saved name back into the field, so the typed text still standing
    // shows that it did not run.
    EXPECT_EQ(upload->textbox->getText(), "Held");
    EXPECT_EQ(sent(), 0u);
    // The one click is from the tap on YES above.
    EXPECT_EQ(clicks(), 1);
}

// YES hides the view but leaves the dimming layer and the popup flag on, so the upload dialog
// takes over without a gap and CANCEL has just the view to bring back.
TEST_F(GameOverDialogTest, YesThenCancelBringsTheDialogBackAsItWas) {
    global.TotalScores = 420;
    global.DataGame.set("HighScore", 420);
    box->show();
    tap(*box->btnYes);
    EXPECT_FALSE(box->view->isVisible);
    EXPECT_TRUE(box->bgmodal->isVisible);
    EXPECT_TRUE(upload->isVisible);
    EXPECT_TRUE(upload->btnOk->isEnabled);
    EXPECT_TRUE(global.isShowPopup);

    tap(*upload->btnCancel);
    EXPECT_FALSE(upload->isVisible);
    EXPECT_TRUE(box->view->isVisible);
    EXPECT_TRUE(global.isShowPopup);
    EXPECT_EQ(box->textTotalScore->text(), "00420");
    EXPECT_EQ(box->textHighScore->text(), "00420");
    tap(*box->btnNo);
    EXPECT_EQ(scenes, std::vector<std::string>{"scripts/menu (hidden)"});
    EXPECT_EQ(sent(), 0u);
}

// "n" and "escape" stand for NO, "y" and "enter" for YES. onKey returns whether the key was used,
// and while the upload dialog is up "n" must not leave for the menu.
TEST_F(GameOverDialogTest, DesktopKeysAnswerLikeTheButtons) {
    for (const char* no : {"n", "escape"}) {
        SCOPED_TRACE(no);
        scenes.clear();
        box->show();
        EXPECT_TRUE(box->onKey(no));
        EXPECT_EQ(scenes, std::vector<std::string>{"scripts/menu (hidden)"});
    }
    for (const char* yes : {"y", "enter"}) {
        SCOPED_TRACE(yes);
        box->show();
        EXPECT_TRUE(box->onKey(yes));
        EXPECT_TRUE(upload->isVisible);
        // While the upload dialog is up, the game-over keys are not the dialog's.
        EXPECT_FALSE(box->onKey("n"));
        EXPECT_TRUE(upload->isVisible);
        tap(*upload->btnCancel);
    }
    EXPECT_FALSE(box->onKey("backspace"));
}

TEST_F(GameOverDialogTest, NamesAreCheckedInOrderBeforeAnythingIsSent) {
    struct Case {
        std::string name;
        const char* error; // none: sent
        const char* sentAs;
    };
    // The limit of 20 counts UTF-8 bytes after trimming. A euro sign takes 3 bytes, so seven make
    // 21 and are too long, while six make 18 and pass.
    std::string euros7, euros6;
    for (int i = 0; i < 7; ++i)
        euros7 += "\u20ac";
    // Drops the first 3 bytes, one whole euro sign.
    euros6 = euros7.substr(3);
    const char* kEmpty = "Please enter your name!";
    const char* kLong = "The name entered is too long (>20 characters)";
    const char* kSpecial = "The name does not contain special characters (Aa-Zz, 0-9)";
    const std::vector<Case> cases = {
        {"", kEmpty, nullptr},
        {" \t  ", kEmpty, nullptr},
        {std::string(20, 'a'), nullptr, "aaaaaaaaaaaaaaaaaaaa"},
        {std::string(21, 'a'), kLong, nullptr},
        {"  " + std::string(20, 'b') + "  ", nullptr, "bbbbbbbbbbbbbbbbbbbb"},
        {euros7, kLong, nullptr},
        {euros6, nullptr, "%E2%82%AC%E2%82%AC%E2%82%AC%E2%82%AC%E2%82%AC%E2%82%AC"},
        {"-ann", kSpecial, nullptr},
        {"an-n", kSpecial, nullptr},
        {"ann.", kSpecial, nullptr},
        {"a_b", kSpecial, nullptr},
        // The length is checked before the characters.
        {std::string(20, 'a') + ".", kLong, nullptr},
        {"Ann Lee", nullptr, "Ann+Lee"},
        {"Ann   Lee", nullptr, "Ann+Lee"},
        {"Jos\u00e9 \u00a3\u00a5\u00bf", nullptr, "Jos%C3%A9+%C2%A3%C2%A5%C2%BF"},
        // What the score service would refuse is refused here, at once.
        {"tab\tinside", kSpecial, nullptr},
        {"bad\xc3", kSpecial, nullptr},
    };
    global.TotalScores = 77;
    std::string saved = "Saved";
    global.DataGame.set("Username", saved);
    box->show();
    for (const auto& c : cases) {
        SCOPED_TRACE("name '" + c.name + "'");
        const size_t before = sent();
        // The 500 makes an accepted name end in a message as well, so every case closes with the
        // same tap on OK and returns to the name field.
        send(c.name, status(500));
        if (c.error) {
            EXPECT_FALSE(sendingShown());
            EXPECT_TRUE(messageShows(c.error)) << upload->boxMessage->message->text();
            EXPECT_EQ(sent(), before);
            // A refused name must not replace the one saved earlier.
            EXPECT_EQ(global.DataGame.getString("Username", ""), saved);
        } else {
            ASSERT_EQ(sent(), before + 1);
            EXPECT_EQ(lastPair(1), std::string("username=") + c.sentAs);
            // The saved name is the trimmed one, while the field below still shows exactly what
            // was typed.
            saved = libString::trim(c.name);
            EXPECT_EQ(global.DataGame.getString("Username", ""), saved);
            EXPECT_TRUE(messageShows(kServerError));
        }
        tap(*upload->boxMessage->btnOk);
        EXPECT_TRUE(upload->isVisible);
        EXPECT_EQ(upload->textbox->getText(), c.name);
    }
}

// Runs the shared list of names through both the dialog and the service's own acceptName. The
// dialog must send a name exactly when the service would take it, so a change to either rule alone
// fails here.
TEST_F(GameOverDialogTest, TheDialogSendsExactlyTheNamesTheServerTakes) {
    box->show();
    for (const auto& c : name_cases::all()) {
        SCOPED_TRACE("'" + c.typed + "'");
        const size_t before = sent();
        send(c.typed, status(500));
        const auto stored = zserver::acceptName(c.typed);
        ASSERT_EQ(sent() > before, stored.has_value());
        // What the service decodes from the request is what it keeps.
        if (stored) {
            const auto query = zserver::parseQuery(http->requested.back());
            // Decoding the request and applying the rule again must give the same stored name,
            // which shows that the encoding loses nothing.
            EXPECT_EQ(zserver::acceptName(zserver::param(query, "username").value_or("")), stored);
        }
        tap(*upload->boxMessage->btnOk);
    }
}

// With no service address there is nowhere to send to, so YES shows a message instead of asking
// for a name, and OK leads back to a question that can be answered again.
TEST_F(GameOverDialogTest, WithoutAServiceYesSaysSoAndOkGoesBackToTheQuestion) {
    rt.reset();
    rt = harness::gameRuntime(); // no score service set
    // The new runtime comes with its own back end, and http still points into the old one, so it
    // has to be set before build and before any request.
    useScriptedHttp();
    build();
    box->show();
    tap(*box->btnYes);
    EXPECT_FALSE(upload->isVisible);
    EXPECT_FALSE(box->view->isVisible);
    EXPECT_TRUE(messageShows("Online scores are not set up on this device."));
    tap(*upload->boxMessage->btnOk);
    EXPECT_FALSE(upload->boxMessage->isVisible);
    EXPECT_TRUE(box->view->isVisible);
    EXPECT_TRUE(box->btnYes->isEnabled);
    EXPECT_TRUE(global.isShowPopup);
    EXPECT_EQ(sent(), 0u);
}

TEST_F(GameOverDialogTest, TheRequestCarriesItsPairsInOrder) {
    Config config;
    // This address has no slash at its end, unlike the one in start; the request must still have
    // exactly one between "scores" and "api".
    config.scoreServiceUrl = "http://127.0.0.1:9/scores";
    rt.reset();
    harness::Options o;
    o.config = config;
    rt = harness::gameRuntime(o);
    useScriptedHttp();
    _Platform_Name = "Linux";
    // "#" and "~" are separators in the service's score list and are dropped from the device name,
    // leaving "Model 1 x-2". Spaces are then sent as "+" and the hyphen as "%2D".
    _Device_Name = "Model #1~ x-2";
    _Resolution = "540x960";
    build();

    global.TotalScores = 123456;
    box->show();
    send("Ann Lee", silence());
    ASSERT_EQ(sent(), 1u);
    const auto& url = http->requested[0];
    EXPECT_EQ(url.substr(0, url.find('?')), "http://127.0.0.1:9/scores/api/getphone/sendscore.php");
    EXPECT_EQ(pairsOf(url), (std::vector<std::string>{"appid=10001", "username=Ann+Lee", "score=123456",
                                                      "platform=Linux", "devicename=Model+1+x%2D2", "phone=0",
                                                      "telco=Wifi", "resolution=540x960", "type=1"}));
}

// The name is written to disk and old_score is set when the request goes out, before there is an
// answer, so neither depends on its outcome.
TEST_F(GameOverDialogTest, WhileSendingNothingIsPressableAndTheNameIsAlreadyKept) {
    global.TotalScores = 640;
    box->show();
    send("Ann Lee", silence());
    EXPECT_TRUE(sendingShown());
    EXPECT_TRUE(upload->bgmodal->isVisible);
    EXPECT_FALSE(upload->btnOk->isEnabled);
    EXPECT_FALSE(upload->btnCancel->isEnabled);
    EXPECT_FALSE(upload->textbox->bg->isEnabled);
    ASSERT_TRUE(savedGame());
    EXPECT_EQ((*savedGame())["Username"], "Ann Lee");
    EXPECT_EQ(global.old_score, 640);
    tap(*upload->btnCancel);
    // A tap on the name field would normally bring up the keyboard; during sending the field is
    // disabled.
    tap(*upload->textbox->bg);
    EXPECT_TRUE(sendingShown());
    EXPECT_FALSE(Key_board && Key_board->isAttached());
    EXPECT_EQ(sent(), 1u);
}

TEST_F(GameOverDialogTest, AServerThatNeverAnswersTimesOutAfterTenSeconds) {
    box->show();
    send("Patient", silence());
    rt->advance(9900);
    EXPECT_TRUE(sendingShown());
    // 9900 + 150 = 10050 ms, just past the limit of 10000.
    rt->advance(150);
    EXPECT_TRUE(messageShows(kNetworkError));
    EXPECT_EQ(http->active(), 0u); // the request was given up, not left hanging
}

// Success clears the total and leads to the menu. old_score still holds 950, the score that was
// sent.
TEST_F(GameOverDialogTest, ASentScoreIsClearedAndLeadsToTheMenu) {
    global.TotalScores = 950;
    box->show();
    send("Winner", status(200));
    EXPECT_EQ(scenes, std::vector<std::string>{"scripts/menu"});
    EXPECT_EQ(global.TotalScores, 0);
    EXPECT_EQ(global.old_score, 950);
    EXPECT_EQ(global.DataGame.getString("Username", ""), "Winner");
    EXPECT_EQ((*savedGame())["Username"], "Winner");
    // The time-out does not fire after the answer.
    rt->advance(11000);
    EXPECT_EQ(scenes.size(), 1u);
    EXPECT_FALSE(upload->boxMessage->isVisible);
}

// Each case fails once, goes back to the name field with OK and then succeeds. The second request
// must carry the same score, so a failure must not clear the total.
TEST_F(GameOverDialogTest, AFailedRequestKeepsTheScoreAndTheTypedNameForASecondTry) {
    struct Case {
        const char* name;
        engine::ScriptedReply reply;
        // Time to pass after sending before the message is due: 10000 ms for the silent service,
        // none where the failure is reported at once.
        double wait;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"no connection", networkFailure(), 0, kNetworkError},
        {"time-out", silence(), 10000, kNetworkError},
        {"500", status(500), 0, kServerError},
        {"404", status(404), 0, kServerError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        global.TotalScores = 3210;
        scenes.clear();
        box->show();
        // The outer spaces tell the two copies of the name apart: the saved one is trimmed, the
        // one in the field is not.
        send(" Second Try ", c.reply);
        rt->advance(c.wait);
        EXPECT_FALSE(upload->isVisible);
        EXPECT_TRUE(box->bgmodal->isVisible);
        EXPECT_TRUE(messageShows(c.text));
        EXPECT_TRUE(global.isShowPopup);
        EXPECT_EQ(global.TotalScores, 3210);
        EXPECT_EQ((*savedGame())["Username"], "Second Try");

        tap(*upload->boxMessage->btnOk);
        EXPECT_TRUE(upload->isVisible);
        EXPECT_FALSE(upload->sending->isVisible);
        EXPECT_FALSE(upload->bgmodal->isVisible);
        EXPECT_TRUE(upload->btnOk->isEnabled);
        EXPECT_TRUE(upload->textbox->bg->isEnabled);
        EXPECT_TRUE(global.isShowPopup);
        EXPECT_EQ(upload->textbox->getText(), " Second Try ");

        const size_t before = sent();
        http->answer("", status(200));
        tap(*upload->btnOk);
        rt->step();
        ASSERT_EQ(sent(), before + 1);
        EXPECT_EQ(lastPair(2), "score=3210");
        EXPECT_EQ(scenes, std::vector<std::string>{"scripts/menu"});
        EXPECT_EQ(global.TotalScores, 0);
        // The scene change is just recorded here, so nothing takes the dialogs down. They are
        // hidden by hand to give the next case a clean start.
        box->hide();
        upload->hide(true);
    }
}

TEST_F(GameOverDialogTest, APopupIsShownExactlyWhileADialogIsUp) {
    // The upload dialog on its own, then with the game-over dialog beneath it.
    for (bool overGameOver : {false, true}) {
        SCOPED_TRACE(overGameOver ? "over the game-over dialog" : "alone");
        // Number of modal layers under the upload dialog. Alone, the count goes 1, 2 with the
        // message, 1 after OK and 0 after CANCEL; over the game-over dialog it goes 2, 3, 2, 1 and
        // then 0 after NO.
        const size_t beneath = overGameOver ? 1 : 0;
        if (overGameOver) {
            box->show();
            tap(*box->btnYes);
        } else {
            // The game-over group shown without its own panel, which is not on the stack.
            box->isVisible = true;
            box->view->isVisible = false;
            upload->show();
            rt->advance(300);
        }
        ASSERT_TRUE(upload->isVisible);
        EXPECT_TRUE(global.isShowPopup);
        EXPECT_EQ(rt->modalCount(), beneath + 1);

        send("", silence()); // an empty name: an error message over the dialog
        ASSERT_TRUE(upload->boxMessage->isVisible);
        EXPECT_TRUE(global.isShowPopup);
        EXPECT_EQ(rt->modalCount(), beneath + 2);

        tap(*upload->boxMessage->btnOk);
        EXPECT_TRUE(upload->isVisible);
        EXPECT_TRUE(global.isShowPopup);
        EXPECT_EQ(rt->modalCount(), beneath + 1);

        tap(*upload->btnCancel);
        EXPECT_FALSE(upload->isVisible);
        // Closing the upload dialog may clear the popup flag only if no other dialog is left
        // beneath it.
        EXPECT_EQ(global.isShowPopup, overGameOver);
        EXPECT_EQ(rt->modalCount(), beneath);
        if (overGameOver) {
            tap(*box->btnNo);
            EXPECT_FALSE(global.isShowPopup);
            EXPECT_EQ(rt->modalCount(), 0u);
        }
        EXPECT_EQ(sent(), 0u);
    }
}

// The second case erases the saved name, and CANCEL must then leave the field empty rather than
// keep the typed text.
TEST_F(GameOverDialogTest, CancelPutsTheSavedNameBack) {
    for (const char* saved : {"Kim", ""}) {
        SCOPED_TRACE(saved);
        if (*saved)
            global.DataGame.set("Username", saved);
        else
            global.DataGame.data.erase("Username");
        box->show();
        tap(*box->btnYes);
        upload->textbox->setText("Someone Else");
        tap(*upload->btnCancel);
        EXPECT_EQ(upload->textbox->getText(), saved);
        // Still null, as cancelling does not check the name and so has no error to show.
        EXPECT_EQ(upload->boxMessage, nullptr);
        EXPECT_TRUE(box->view->isVisible);
        box->hide();
    }
}

TEST_F(GameOverDialogTest, TheFieldStartsWithTheSavedName) {
    global.DataGame.set("Username", "Lin");
    // The field takes the saved name when the dialog is built, and the one from SetUp was built
    // before "Lin" was saved.
    box->removeFromParent();
    build();
    EXPECT_EQ(upload->textbox->getText(), "Lin");
}

// All presses go to the game-over dialog, which hands Enter on to whatever is on top: YES, then OK
// of the upload dialog, then OK of the error message, then OK again to send.
TEST_F(GameOverDialogTest, EnterSendsAndClosesTheErrorMessage) {
    box->show();
    EXPECT_TRUE(box->onKey("enter"));
    ASSERT_TRUE(upload->isVisible);
    upload->textbox->setText("");
    EXPECT_TRUE(box->onKey("enter"));
    EXPECT_TRUE(messageShows("Please enter your name!"));
    EXPECT_TRUE(box->onKey("enter"));
    EXPECT_TRUE(upload->isVisible);
    upload->textbox->setText("Keys");
    EXPECT_TRUE(box->onKey("enter"));
    EXPECT_EQ(sent(), 1u);
    // Sending: Enter does nothing more.
    EXPECT_TRUE(box->onKey("enter"));
    // Enter is still reported as used during sending, but a second request must not go out.
    EXPECT_EQ(sent(), 1u);
}

TEST_F(GameOverDialogTest, AnAnswerAfterThePlaySceneWentIsDropped) {
    box->show();
    auto late = status(200);
    late.delayFrames = 5;
    send("Late", late);
    // The stage and the fixture both hold the dialog, so it has to be taken out of the stage and
    // both handles dropped before the answer, 5 frames later, arrives.
    box->removeFromParent();
    box.reset();
    upload.reset();
    // Long enough for the late answer and for the 10 s time-out; neither may reach the dialog that
    // is gone.
    rt->advance(11000);
    EXPECT_TRUE(scenes.empty());
    EXPECT_EQ(global.TotalScores, 0); // never set in this test; only a success clears it
}

} // namespace
