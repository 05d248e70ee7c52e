/*
 * Plays the menu's animated title, exit question, buttons and best score on a simulated clock.
 * Left alone, the title walks through seven letters and then starts a game; some tests hold it
 * with a dialog or an ad and check that only the time left over runs afterwards. The screens
 * behind the buttons are empty probes, so the name of the current scene tells where a press has
 * led.
 */
#include "menu.h"

#include "AdsManager.h"
#include "Box.h"
#include "global.h"
#include "require.h"
#include "support/ad_plugin.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Stands in for a screen the menu leads to. It builds nothing, so arriving there changes little
// more than the scene name.
struct Probe : engine::Scene {
    void create(engine::Group&, const engine::SceneParams&) override {}
};

using harness::tapCentre;

struct MenuFixture : ::testing::Test {
    std::unique_ptr<engine::Runtime> rt = harness::gameRuntime();

    void SetUp() override {
        // The registration belongs to the runtime, not to the fixture, so a test that makes its
        // own runtime has to call SetUp again.
        rt->scenes().registerScene("scripts/playgame", [] { return std::make_unique<Probe>(); });
    }
    menu::Scene* open() {
        rt->scenes().go("scripts/menu");
        return scene();
    }
    // Looks the scene up on each call, because leaving the menu drops the object; from then on the
    // result is null.
    menu::Scene* scene() const { return dynamic_cast<menu::Scene*>(rt->scenes().find("scripts/menu")); }
    // Letters shown now, by their place in the word (1 = Z).
    std::vector<int> shown() const {
        // Counts any alpha above zero, so two letters overlapping in a fade would both be listed.
        // The menu must be open, as scene() is used here without a null check.
        std::vector<int> out;
        for (size_t i = 0; i < scene()->char_title.size(); ++i)
            if (scene()->char_title[i]->alpha > 0) out.push_back(static_cast<int>(i) + 1);
        return out;
    }
    void back() {
        rt->injectKey("backspace");
        // The step lets the scene handle the key before back() returns.
        rt->step();
    }
};

TEST_F(MenuFixture, LeftAloneItSpellsTheWordOneLetterAtATimeAndOpensPlayAfter19_6s) {
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(scene()->char_title.size(), 7u);
    std::vector<int> order;
    // Looks at every frame up to 19.5 s. A letter is recorded only when it differs from the last
    // one, so all the frames of the Z add a single 1, while a letter that came back later would
    // add an extra entry.
    while (rt->now() < 19500) {
        auto now = shown();
        ASSERT_EQ(now.size(), 1u) << "at " << rt->now() << " ms";
        if (order.empty() || order.back() != now[0]) order.push_back(now[0]);
        rt->step();
    }
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(rt->scenes().currentName(), "scripts/menu");
    // The loop ended at about 19.5 s, so this takes the clock to about 19.7 s, just past the end
    // of the title.
    rt->advance(200);
    EXPECT_EQ(rt->scenes().currentName(), "scripts/playgame");
    EXPECT_EQ(rt->scenes().find("scripts/menu"), nullptr);
}

TEST_F(MenuFixture, TheLettersPassThroughTheSixJewels) {
    ASSERT_NE(open(), nullptr);
    const auto& tile = *scene()->char_title[0]->tiles.front();
    std::vector<int> frames;
    // Split evenly, 19.6 s over seven letters is 2.8 s each, so 2.7 s covers nearly all of the Z's
    // turn.
    while (rt->now() < 2700) {
        if (frames.empty() || frames.back() != tile.sheetFrame()) frames.push_back(tile.sheetFrame());
        rt->step();
    }
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// Back key at a moment of the title, a long wait with the question open, then the question closed
// by CANCEL or by a second back key: the title goes on from where it was held.
struct Freeze {
    double at; // ms after the menu showed
    bool byCancel;
    int letter;        // shown meanwhile
    bool tilesPlaying; // after the question closes
};

TEST_F(MenuFixture, TheExitQuestionHoldsTheTitleWhichThenGoesOnWithTheSameTimeLeft) {
    for (Freeze f : std::vector<Freeze>{{4000, true, 2, true}, // A, its jewels changing
                                        {4000, false, 2, true},
                                        {2600, true, 1, false}, // Z, holding its last jewel
                                        {2600, false, 1, false}}) {
        SCOPED_TRACE("at " + std::to_string(f.at) + (f.byCancel ? " CANCEL" : " back key"));
        // Every case starts from a new runtime, so the clock and the title begin again and f.at
        // counts from the opening of the menu.
        rt = harness::gameRuntime();
        SetUp();
        ASSERT_NE(open(), nullptr);
        rt->advance(f.at);
        back();
        ASSERT_TRUE(scene()->isShowExit());
        EXPECT_TRUE(global.isShowPopup);
        EXPECT_TRUE(scene()->messageBox.bgmodal->isVisible);
        EXPECT_TRUE(scene()->messageBox.boxMessage->isVisible);
        const auto& tile = *scene()->char_title[static_cast<size_t>(f.letter - 1)]->tiles.front();
        // Read after the question has opened, so the comparison after the long wait is between two
        // moments inside the hold.
        int frame = tile.sheetFrame();

        // Ten seconds would carry a running title on to other letters but, even from 4000 ms, only
        // to 14 s, short of the 19.6 s end. A hold that fails therefore shows up as a wrong letter
        // while the scene still exists.
        rt->advance(10000);
        EXPECT_EQ(scene()->indexLetter(), f.letter);
        EXPECT_EQ(shown(), std::vector<int>{f.letter});
        EXPECT_EQ(tile.sheetFrame(), frame);
        EXPECT_FALSE(tile.isPlaying());

        if (f.byCancel)
            tapCentre(*rt, *scene()->messageBox.boxMessage->btnCancel);
        else
            back();
        EXPECT_FALSE(scene()->isShowExit());
        EXPECT_FALSE(global.isShowPopup);
        EXPECT_FALSE(scene()->messageBox.bgmodal->isVisible);
        EXPECT_FALSE(scene()->messageBox.boxMessage->isVisible);
        // Going on must not simply start every tile: at 4000 ms the A was still changing and plays
        // on, while at 2600 ms the Z had reached its last jewel and has to stay still.
        EXPECT_EQ(tile.isPlaying(), f.tilesPlaying);

        // What was left of the 19.6 s, give or take the frames the key and the taps took.
        double left = 19600 - f.at;
        // For a hold at 4000 ms, 15600 ms are left: after 15450 ms the menu must still be there,
        // and 300 ms more, 150 past the end, must have opened play.
        rt->advance(left - 150);
        EXPECT_EQ(rt->scenes().currentName(), "scripts/menu");
        rt->advance(300);
        EXPECT_EQ(rt->scenes().currentName(), "scripts/playgame");
    }
}

// A full-screen ad drawn over the menu (the desktop's own ads) holds the title as the exit question
// does; closed, the title goes on and starts a game with the time it had left.
TEST_F(MenuFixture, AFullScreenAdHoldsTheTitleUntilItCloses) {
    auto http = std::make_unique<engine::ScriptedHttp>();
    engine::ScriptedReply served;
    served.body = R"({"app": {}, "data": {}})";
    http->answer("", served);
    rt->setHttp(std::move(http));
    auto plugin = std::make_shared<support::ScriptedAdPlugin>();
    AdsManager::Settings s;
    s.url = "http://127.0.0.1:9/adsmanager";
    s.platform = "android";
    // Only AdMob gets a plugin; null for the other networks leaves the scripted one as the sole
    // source of ads.
    s.plugins = [plugin](AdNetwork n) -> std::shared_ptr<AdPlugin> {
        return n == AdNetwork::AdMob ? plugin : nullptr;
    };
    Config c;
    c.android.admobAppId = "admob-app";
    c.android.admobInterstitial = "unit-inter";
    AdsManager::init(*rt, s, require::adConfiguration(c));
    AdsManager::getData(*rt, [] {});
    rt->run(3);
    // Started is reported only after the plugin has received its init, which the frames above give
    // time for once the data request is made.
    ASSERT_FALSE(plugin->callsOf("init").empty());
    plugin->deliver(AdPhase::Started);

    ASSERT_NE(open(), nullptr);
    rt->advance(4000);
    plugin->deliver(AdPhase::Displayed, "interstitial");
    rt->step();
    ASSERT_TRUE(AdsManager::isCovering(*rt));
    int letter = scene()->indexLetter();
    // Longer than the whole 19.6 s title, so the menu still being current shows that the countdown
    // stood still.
    rt->advance(30000);
    EXPECT_EQ(rt->scenes().currentName(), "scripts/menu");
    EXPECT_EQ(scene()->indexLetter(), letter);

    plugin->deliver(AdPhase::Closed, "interstitial");
    // The title was held at 4000 ms with 15600 ms to go: 15400 ms must not be enough, and the 400
    // ms after that must be.
    rt->advance(19600 - 4000 - 200);
    EXPECT_EQ(rt->scenes().currentName(), "scripts/menu");
    rt->advance(400);
    EXPECT_EQ(rt->scenes().currentName(), "scripts/playgame");
}

TEST_F(MenuFixture, TheButtonsCannotBePressedThroughTheExitQuestion) {
    rt->scenes().registerScene("scripts/leaderboard", [] { return std::make_unique<Probe>(); });
    ASSERT_NE(open(), nullptr);
    rt->advance(1000);
    back();
    tapCentre(*rt, *scene()->btnPlay);
    tapCentre(*rt, *scene()->btnLeaderboard);
    rt->step();
    EXPECT_EQ(rt->scenes().currentName(), "scripts/menu");
    EXPECT_TRUE(scene()->isShowExit());
    // The buttons are still enabled, so it is the open question that keeps the taps from them, not
    // a disabled state.
    EXPECT_TRUE(scene()->btnPlay->isEnabled);
}

TEST_F(MenuFixture, OkOnTheExitQuestionQuits) {
    ASSERT_NE(open(), nullptr);
    rt->advance(1000);
    back();
    tapCentre(*rt, *scene()->messageBox.boxMessage->btnOk);
    EXPECT_TRUE(rt->quitRequested());
}

TEST_F(MenuFixture, PlayNowOpensPlayButASlideOffDoesNothing) {
    ASSERT_NE(open(), nullptr);
    rt->step();
    auto& play = *scene()->btnPlay;
    // Measured before the press, because the button shifts while held and its centre would shift
    // with it.
    engine::Bounds b = play.contentBounds();
    float cx = b.centreX(), cy = b.centreY();
    rt->injectTouch(engine::Phase::Began, cx, cy);
    rt->step();
    EXPECT_FLOAT_EQ(play.x, play.dx + 4);
    // 200 units below the centre is off the button, so the release there must not count as a
    // press, and the button has to return to its resting place and scale.
    rt->injectTouch(engine::Phase::Moved, cx, cy + 200);
    rt->step();
    rt->injectTouch(engine::Phase::Ended, cx, cy + 200);
    rt->step();
    EXPECT_EQ(rt->scenes().currentName(), "scripts/menu");
    EXPECT_FLOAT_EQ(play.x, play.dx);
    EXPECT_FLOAT_EQ(play.xScale, play.dxScale);

    rt->tapAt(cx, cy);
    rt->step();
    EXPECT_EQ(rt->scenes().currentName(), "scripts/playgame");
}

TEST_F(MenuFixture, LeaderBoardOpensItsScreenAndComingBackGivesAFreshTitle) {
    rt->scenes().registerScene("scripts/leaderboard", [] { return std::make_unique<Probe>(); });
    ASSERT_NE(open(), nullptr);
    rt->advance(3000);
    tapCentre(*rt, *scene()->btnLeaderboard);
    rt->step();
    EXPECT_EQ(rt->scenes().currentName(), "scripts/leaderboard");
    // Null means that leaving dropped the menu, so going back builds a new one whose title starts
    // at the Z instead of where it was after 3 s.
    EXPECT_EQ(scene(), nullptr);
    rt->scenes().go("scripts/menu");
    ASSERT_NE(scene(), nullptr);
    EXPECT_EQ(scene()->indexLetter(), 1);
    EXPECT_EQ(shown(), std::vector<int>{1});
}

TEST_F(MenuFixture, TheBestScoreIsShownWithFiveDigitsOrInFull) {
    // Five digits are a minimum and not a limit: 123 is padded to 00123, 99999 just fills the
    // width, and 123456 is shown whole.
    for (auto [score, text] : std::vector<std::pair<long long, std::string>>{{0, "00000"},
                                                                             {123, "00123"},
                                                                             {99999, "99999"},
                                                                             {123456, "123456"},
                                                                             {1234567, "1234567"},
                                                                             {12345678, "12345678"},
                                                                             {999999999, "999999999"}}) {
        rt = harness::gameRuntime();
        SetUp();
        // Stored before the menu opens, so the scene finds the score when it is created.
        global.DataGame.set("HighScore", score);
        ASSERT_NE(open(), nullptr);
        EXPECT_EQ(scene()->lblHiscore->text(), "HI SCORE");
        EXPECT_EQ(scene()->txtHiscore->text(), text);
        // The label and the number together are centred across the screen.
        engine::Bounds l = scene()->lblHiscore->contentBounds(), n = scene()->txtHiscore->contentBounds();
        // 384 is half of the 768 width. Edges at 200 and 568, for example, average to exactly
        // that; one unit of slack is allowed.
        EXPECT_NEAR((l.xMin + n.xMax) / 2, 384, 1);
        EXPECT_GT(n.xMin, l.xMax);
        // Long ones are condensed, never cut at the screen's edges.
        EXPECT_GE(l.xMin, 30) << score;
        EXPECT_LE(n.xMax, 768 - 30) << score;
    }
}

TEST_F(MenuFixture, ShowingClearsAStaleDialogFlagAndLeavingCancelsTheSharedTimers) {
    // A dialog left over from the screen before.
    rt->pushModal(rt->overlay().add(engine::make<engine::Group>()));
    ASSERT_TRUE(global.isShowPopup);
    ASSERT_NE(open(), nullptr);
    EXPECT_FALSE(global.isShowPopup);
    EXPECT_FALSE(rt->hasModal());
    int fired = 0;
    // One timer goes in without a key and one under a name, since leaving has to empty both kinds.
    // The count of callbacks matters as well: running 6000 ms passes their 5000 ms, so a timer
    // that was taken off the list but left running would be noticed.
    global.timer.append(rt->timers().after(5000, [&] { ++fired; }));
    global.timer.put("later", rt->timers().after(5000, [&] { ++fired; }));
    tapCentre(*rt, *scene()->btnPlay);
    rt->step();
    EXPECT_EQ(rt->scenes().currentName(), "scripts/playgame");
    EXPECT_EQ(global.timer.size(), 0u);
    rt->advance(6000);
    EXPECT_EQ(fired, 0);
}

} // namespace
