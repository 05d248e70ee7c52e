// The house-ad plug-in on its own, and the ad flows of the game with it: the loading screen's wait,
// the menu's banner, the interstitial at a game's end and from the pause dialog's MENU.
#include "AdHouse.h"

#include "AdsManager.h"
#include "Box.h"
#include "global.h"
#include "libKeyboard.h"
#include "menu.h"
#include "playgame.h"
#include "require.h"
#include "support/bot.h"
#include "support/harness.h"
#include "support/held_http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using engine::Phase;
using nlohmann::json;

using support::HeldHttp;

// Searches depth-first and compares the whole text, so a label that merely contains the words does
// not count. An object that is neither a text nor a group gives false.
bool hasText(const engine::DisplayObject& o, const std::string& text) {
    if (auto t = dynamic_cast<const engine::Text*>(&o); t && t->text == text) return true;
    if (auto g = dynamic_cast<const engine::Group*>(&o))
        for (const auto& c : g->children())
            if (hasText(*c, text)) return true;
    return false;
}

// Runs house plug-ins on a game runtime of its own. Each plug-in made by `plugin` reports into the
// one `heard` list, so with two networks the list holds their events in the order of delivery.
struct HouseFixture : ::testing::Test {
    std::unique_ptr<engine::Runtime> rt = harness::gameRuntime();
    std::vector<AdEvent> heard;

    std::shared_ptr<AdHouse::HouseAds> plugin(AdNetwork n) {
        auto p = AdHouse::create(*rt, n);
        p->init(json::object(), [this](const AdEvent& e) { heard.push_back(e); });
        return p;
    }
    // Presses and lifts at the centre of the object's bounds, with a frame after each so that the
    // press is handled before the lift arrives. The point is taken once, so the lift lands where
    // the press did even if the object moves.
    void tapAt(const engine::DisplayObject& o) {
        auto b = o.contentBounds();
        float x = b.centreX(), y = b.centreY();
        rt->injectTouch(Phase::Began, x, y);
        rt->step();
        rt->injectTouch(Phase::Ended, x, y);
        rt->step();
    }
};

TEST_F(HouseFixture, ReportsStartLoadDisplayAndCloseAfterShortDelays) {
    auto p = plugin(AdNetwork::AdMob);
    rt->advance(120);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].phase, AdPhase::Started);
    p->load("interstitial", json::object());
    EXPECT_FALSE(p->isLoaded("interstitial"));
    // Loading takes time: the ad is not ready right after the call, but it is within 420 ms.
    rt->advance(420);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].phase, AdPhase::Loaded);
    EXPECT_EQ(heard[1].type, "interstitial");
    EXPECT_TRUE(p->isLoaded("interstitial"));

    // Showing uses up the loaded ad: isLoaded turns false within the call, and the placard stands
    // without a frame in between.
    p->show("interstitial", nullptr);
    EXPECT_FALSE(p->isLoaded("interstitial"));
    ASSERT_TRUE(p->placard());
    EXPECT_TRUE(hasText(*p->placard(), "Ad"));
    EXPECT_TRUE(hasText(*p->placard(), "ADVERTISEMENT"));
    rt->advance(60);
    EXPECT_EQ(heard.back().phase, AdPhase::Displayed);
    // The placard swallows every touch; its close button comes only after 3 s.
    EXPECT_EQ(rt->hitTest(384, 1200).front(), p->placard()->children().front().get());
    EXPECT_FALSE(p->closeButton()->isVisible);
    // 60 + 2900 = 2960 ms after the show the button is still hidden; another 100 ms make 3060,
    // just past the limit.
    rt->advance(2900);
    EXPECT_FALSE(p->closeButton()->isVisible);
    rt->advance(100);
    ASSERT_TRUE(p->closeButton()->isVisible);
    tapAt(*p->closeButton());
    EXPECT_FALSE(p->placard());
    EXPECT_EQ(heard.back().phase, AdPhase::Closed);
    EXPECT_EQ(heard.back().type, "interstitial");
}

TEST_F(HouseFixture, TheBannerIsLabelledAndGoesWhereItIsAsked) {
    auto p = plugin(AdNetwork::AdMob);
    // Each pair holds the options given to `show` and the top edge expected from them. No options
    // and "top" both give 0, a number is taken as it is, and 1170 is the lowest place: 5000 is
    // held back to it.
    const std::pair<json, float> positions[] = {{nullptr, 0},
                                                {{{"y", "top"}}, 0},
                                                {{{"y", "bottom"}}, 1170},
                                                {{{"y", 300}}, 300},
                                                {{{"y", 5000}}, 1170}};
    for (const auto& [options, top] : positions) {
        p->show("banner", options);
        ASSERT_TRUE(p->banner());
        EXPECT_FLOAT_EQ(p->banner()->y, top) << options;
        EXPECT_TRUE(hasText(*p->banner(), "Ad"));
    }
    // Five shows in a row leave one child in the overlay, so a new banner takes the place of the
    // last instead of piling up on it.
    EXPECT_EQ(rt->overlay().numChildren(), 1u);
    p->hide();
    EXPECT_FALSE(p->banner());
    EXPECT_EQ(rt->overlay().numChildren(), Key_board ? 1u : 0u); // the on-screen keyboard lives there
}

// A failed load looks different for each network: AdMob sends Failed with the error flag, while
// Vungle sends Available for the placement with isAdPlayable false. A listener that waits for
// Failed alone would miss the second.
TEST_F(HouseFixture, ToldToFailItsLoadsFailsThemInEachNetworksWay) {
    auto admob = plugin(AdNetwork::AdMob);
    auto vungle = plugin(AdNetwork::Vungle);
    admob->setFailLoads(true);
    vungle->setFailLoads(true);
    rt->advance(120);
    // Drops what the start reported, so that entries 0 and 1 below are the results of the two
    // loads.
    heard.clear();
    admob->load("banner", json::object());
    vungle->load("PLACE", json::object());
    rt->advance(420);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].phase, AdPhase::Failed);
    EXPECT_TRUE(heard[0].isError);
    EXPECT_EQ(heard[1].phase, AdPhase::Available);
    EXPECT_EQ(heard[1].placementId, "PLACE");
    EXPECT_FALSE(heard[1].isAdPlayable);
    EXPECT_FALSE(admob->isLoaded("banner"));
}

// ---- The game's ad flows with house ads standing in for the networks ----

struct AdFlowFixture : HouseFixture {
    // A borrowed pointer: the runtime owns the client once the constructor has handed it over.
    HeldHttp* http = nullptr;

    // Puts in the held client first, then sets up the ad manager with an ad platform and a service
    // address. Without a platform the networks have no plug-ins, and without an address the
    // loading screen would not wait for a reply.
    AdFlowFixture() {
        auto h = std::make_unique<HeldHttp>();
        http = h.get();
        rt->setHttp(std::move(h));
        Config c;
        c.adPlatform = "android";
        c.adConfigUrl = "http://127.0.0.1:9/adsmanager";
        AdsManager::init(*rt, c, require::adConfiguration(c));
        bot::loadSounds(*rt);
    }
    AdsManager::Manager& ads() { return *AdsManager::current(*rt); }
    // Null when the manager has no plug-in for the network, or one of another type.
    std::shared_ptr<AdHouse::HouseAds> house(AdNetwork n) {
        return std::dynamic_pointer_cast<AdHouse::HouseAds>(ads().plugin(n));
    }
    // The configuration reply, then time for the networks to start and load.
    void configure(const json& app) {
        ads().getData({});
        http->answer(200, json({{"app", app}}).dump());
        // Covers both delays of a house plug-in: up to 120 ms for the start and then up to 420 ms
        // for the load, 540 in all.
        rt->advance(600);
    }
    // Null unless play is the current scene, so a test lets the scene change happen before it
    // calls this.
    playgame::Scene* play() { return dynamic_cast<playgame::Scene*>(rt->scenes().current()); }
};

TEST_F(AdFlowFixture, TheLoadingScreenWaitsForTheReply) {
    rt->scenes().go("scripts/load");
    rt->advance(320);
    ASSERT_EQ(http->requests.size(), 1u);
    // Half of the ten-second limit: the screen must still be waiting, so it is the reply that
    // moves it on, one frame later.
    rt->advance(5000);
    EXPECT_EQ(rt->scenes().currentName(), "scripts/load");
    http->answer(200, json({{"app", {{"status", 1}}}}).dump());
    rt->step();
    EXPECT_EQ(rt->scenes().currentName(), "scripts/menu");
}

TEST_F(AdFlowFixture, TheLoadingScreenGoesOnTenSecondsAfterAStalledRequest) {
    rt->scenes().go("scripts/load");
    rt->advance(320);
    ASSERT_EQ(http->requests.size(), 1u);
    // By now 320 + 9950 = 10270 ms have passed since the scene change and the screen still waits,
    // so the ten seconds are counted from the request and not from the scene's start.
    rt->advance(9950);
    EXPECT_EQ(rt->scenes().currentName(), "scripts/load");
    rt->advance(100);
    EXPECT_EQ(rt->scenes().currentName(), "scripts/menu");
    // The start-up configuration is in force: AdMob and Chartboost started, Vungle has no ids.
    rt->advance(200);
    EXPECT_TRUE(ads().isInitialised(AdNetwork::AdMob));
    EXPECT_TRUE(ads().isInitialised(AdNetwork::Chartboost));
    EXPECT_FALSE(ads().isInitialised(AdNetwork::Vungle));
}

TEST_F(AdFlowFixture, TheMenuShowsTheBannerAndHidesItWhenLeft) {
    rt->scenes().go("scripts/load");
    rt->advance(320);
    http->answer(200, json({{"app", json::object()}}).dump());
    rt->step();
    ASSERT_EQ(rt->scenes().currentName(), "scripts/menu");
    EXPECT_FALSE(house(AdNetwork::AdMob)->banner()); // AdMob has not started yet: the banner waits
    // Long enough for the start and the load, after which the waiting banner appears.
    rt->advance(600);
    ASSERT_TRUE(house(AdNetwork::AdMob)->banner());
    EXPECT_FALSE(house(AdNetwork::AdMob)->banner()->isRemoved());
    rt->scenes().go("scripts/playgame");
    rt->run(2);
    EXPECT_FALSE(house(AdNetwork::AdMob)->banner());
    EXPECT_EQ(rt->overlay().numChildren(), Key_board ? 1u : 0u); // the on-screen keyboard lives there
}

TEST_F(AdFlowFixture, AGamesEndShowsTheInterstitialAfterTheWallAndTheDialogWorksAfterIt) {
    // Priority 3 is AdMob alone, so the interstitial can come only from the plug-in watched below.
    configure({{"priority_interstitial", 3}});
    rt->scenes().go("scripts/playgame");
    rt->run(2);
    game& g = *play()->groupGame;
    // The value alternates with the row, 5 for row 4 and 6 for row 5, so no two successive jewels
    // are alike.
    for (int r = 4; r <= 16; ++r)
        bot::putJewel(*rt, *g.grid_view, r, 3, 5 + r % 2);
    auto admob = house(AdNetwork::AdMob);
    // Runs for at most 600 frames and stops at the end of the game; the assertion after it tells a
    // real end from running out of frames.
    for (int i = 0; i < 600 && g.state != game::State::Over; ++i)
        rt->step();
    ASSERT_EQ(g.state, game::State::Over);
    // Brackets the moment: no placard 3000 ms after the end, but dialog and placard both there by
    // 3200.
    rt->advance(3000);
    EXPECT_FALSE(admob->placard());
    rt->advance(200);
    ASSERT_TRUE(g.boxGameover->isVisible);
    ASSERT_TRUE(admob->placard());
    auto dialogLayer = play()->boxGameover->bgmodal.get();
    EXPECT_NE(rt->hitTest(384, 900).front(), dialogLayer); // the ad is over the dialog
    // Nor do keys reach the dialog beneath: N would answer NO.
    rt->injectKey("n");
    rt->step();
    EXPECT_EQ(rt->scenes().currentName(), "scripts/playgame");
    rt->advance(3000);
    tapAt(*admob->closeButton());
    EXPECT_FALSE(admob->placard());
    // Touches reach the game-over dialog again.
    auto hits = rt->hitTest(384, 900);
    // Looks for the dialog's layer anywhere among the hits, since other parts of the dialog may
    // lie in front of it.
    EXPECT_NE(std::find(hits.begin(), hits.end(), dialogLayer), hits.end());
    // Closing the ad must leave the flag set, because the game-over dialog is still open.
    EXPECT_TRUE(global.isShowPopup);
}

TEST_F(AdFlowFixture, ThePauseDialogsMenuShowsOneByTheSpacingRule) {
    // A spacing of 1 serves one request and skips the next, so the first and third visits show the
    // placard and the second does not.
    configure({{"priority_interstitial", 3}, {"dis_show_interstitial", 1}});
    auto admob = house(AdNetwork::AdMob);
    std::vector<bool> shown;
    for (int visit = 0; visit < 3; ++visit) {
        rt->scenes().go("scripts/playgame");
        rt->run(2);
        // Backspace stands for the back key, which play answers by pausing; the wait lets the
        // dialog open.
        rt->injectKey("backspace");
        rt->advance(300);
        ASSERT_TRUE(play()->boxPause->isVisible);
        tapAt(*play()->boxPause->btnMenu);
        rt->advance(50);
        ASSERT_EQ(rt->scenes().currentName(), "scripts/menu");
        shown.push_back(admob->placard() != nullptr);
        // An open placard takes keys and touches, so it has to be closed before the next visit can
        // open the pause dialog.
        if (admob->placard()) {
            rt->advance(3000);
            tapAt(*admob->closeButton());
            rt->advance(600); // the next one loads
        }
    }
    EXPECT_EQ(shown, (std::vector<bool>{true, false, true}));
}

TEST_F(AdFlowFixture, TheBackKeyClosesThePlacardOnceItsCloseButtonShowsAndNeverReachesTheMenu) {
    // No spacing is set, so each of the three visits gets its interstitial.
    configure({{"priority_interstitial", 3}});
    auto admob = house(AdNetwork::AdMob);
    // The three names are those that start-up counts as a back key. Each is pressed three times in
    // a visit: first ignored, then closing the placard, then opening the menu's exit question. The
    // menu is checked after every press, so a key that both closed the ad and reached the menu
    // would be caught.
    for (const char* back : {"backspace", "escape", "back"}) {
        SCOPED_TRACE(back);
        rt->scenes().go("scripts/playgame");
        rt->run(2);
        rt->injectKey("backspace");
        rt->advance(300);
        tapAt(*play()->boxPause->btnMenu);
        rt->advance(50);
        ASSERT_EQ(rt->scenes().currentName(), "scripts/menu");
        auto* menu = dynamic_cast<menu::Scene*>(rt->scenes().current());
        ASSERT_TRUE(admob->placard());
        // Before the close button shows the key is taken and does nothing.
        rt->injectKey(back);
        rt->step();
        EXPECT_TRUE(admob->placard());
        EXPECT_FALSE(menu->isShowExit());
        rt->advance(3000);
        ASSERT_TRUE(admob->closeButton()->isVisible);
        rt->injectKey(back);
        rt->step();
        EXPECT_FALSE(admob->placard());
        EXPECT_FALSE(menu->isShowExit());
        // With the placard gone the menu has the back key again.
        rt->injectKey(back);
        rt->step();
        EXPECT_TRUE(menu->isShowExit());
        rt->advance(600); // the next one loads
    }
}

TEST(AdsWithoutPlatform, NoNetworkStartsAndNothingIsDrawn) {
    // Takes the harness's runtime as it comes, without the flow fixture's set-up: the manager
    // exists but has no plug-ins. The 320 ms that in the tests above only got the request sent are
    // enough here to reach the menu.
    auto rt = harness::gameRuntime();
    auto& ads = *AdsManager::current(*rt);
    for (AdNetwork n : {AdNetwork::AdMob, AdNetwork::Chartboost, AdNetwork::Vungle})
        EXPECT_FALSE(ads.plugin(n));
    rt->scenes().go("scripts/load");
    rt->advance(320);
    ASSERT_EQ(rt->scenes().currentName(), "scripts/menu"); // no service address: no wait
    rt->advance(1000);
    EXPECT_EQ(rt->overlay().numChildren(), Key_board ? 1u : 0u); // the on-screen keyboard lives there
}

} // namespace
