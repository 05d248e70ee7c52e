// End to end: the game headless, with house ads standing in for the networks, against a real
// zandrix-server serving the sample ad configuration over 127.0.0.1.
#include "AdHouse.h"
#include "AdsManager.h"
#include "global.h"
#include "playgame.h"
#include "require.h"
#include "support/bot.h"
#include "support/harness.h"
#include "support/http_server.h"
#include "support/score_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

namespace {

using nlohmann::json;

const char* const kKey = "E2ETESTKEY0123456789ABCDEFGHIJKL";

// Steps frames at about real speed, so a reply over a socket arrives within the virtual wait.
bool stepUntil(engine::Runtime& rt, const std::function<bool()>& done, int frames) {
    for (int i = 0; i < frames && !done(); ++i) {
        rt.step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

struct AdsServerFixture : ::testing::Test {
    std::unique_ptr<engine::Runtime> rt;
    std::unique_ptr<support::ScoreServerProcess> server;
    std::string serverUrl() {
        server = std::make_unique<support::ScoreServerProcess>(support::ServerProcessSetup{
            .arguments = {"--app-id", "10001", "--ads-config", ZANDRIX_SAMPLE_ADS},
            .environment = {{"ZANDRIX_AD_SECRET_KEY", kKey}},
        });
        return server->isRunning() ? server->url() + "adsmanager" : "";
    }

    void SetUp() override {
        rt = harness::gameRuntime();
        bot::loadSounds(*rt);
    }
    void TearDown() override {
        // The game's connection goes first, so the server need not wait for it to close.
        rt.reset();
        server.reset();
    }
    void startAds(const std::string& url, const std::string& key) {
        Config c;
        c.adPlatform = "android";
        c.adConfigUrl = url;
        c.adSecretKey = key;
        AdsManager::init(*rt, c, require::adConfiguration(c));
    }
    AdsManager::Manager& ads() { return *AdsManager::current(*rt); }
    std::shared_ptr<AdHouse::HouseAds> house(AdNetwork n) {
        return std::dynamic_pointer_cast<AdHouse::HouseAds>(ads().plugin(n));
    }
    bool onScene(const std::string& name) { return rt->scenes().currentName() == name; }
};

TEST_F(AdsServerFixture, TheSampleConfigurationRunsTheAdFlowsOfAGame) {
    std::string url = serverUrl();
    ASSERT_FALSE(url.empty()) << "zandrix-server did not start";
    startAds(url, kKey);

    rt->scenes().go("scripts/load");
    ASSERT_TRUE(stepUntil(
        *rt, [&] { return onScene("scripts/menu"); }, 600));
    EXPECT_EQ(ads().appSettings().value("start_ads", -1), 1) << ads().appSettings();
    EXPECT_EQ(ads().priorities()["interstitial"], 5);

    // The menu's banner, once AdMob has started and loaded one; it goes when the menu does.
    ASSERT_TRUE(stepUntil(
        *rt, [&] { return house(AdNetwork::AdMob)->banner() != nullptr; }, 120));
    EXPECT_TRUE(ads().isInitialised(AdNetwork::Chartboost));
    rt->scenes().go("scripts/playgame");
    rt->run(2);
    EXPECT_FALSE(house(AdNetwork::AdMob)->banner());

    // A game that ends at once: the interstitial comes after the wall, over the game-over dialog.
    auto* play = dynamic_cast<playgame::Scene*>(rt->scenes().current());
    ASSERT_NE(play, nullptr);
    game& g = *play->groupGame;
    for (int r = 4; r <= 16; ++r)
        bot::putJewel(*rt, *g.grid_view, r, 3, 5 + r % 2);
    auto placard = [&]() -> std::shared_ptr<AdHouse::HouseAds> {
        for (AdNetwork n : {AdNetwork::AdMob, AdNetwork::Chartboost, AdNetwork::Vungle})
            if (house(n)->placard()) return house(n);
        return nullptr;
    };
    rt->run(600);
    ASSERT_EQ(g.state, game::State::Over);
    ASSERT_TRUE(g.boxGameover->isVisible);
    auto shown = placard();
    ASSERT_TRUE(shown) << "no interstitial after the game-over wall";
    rt->advance(3000);
    ASSERT_TRUE(shown->closeButton()->isVisible);
    harness::tapCentre(*rt, *shown->closeButton());
    rt->run(3);
    EXPECT_FALSE(placard());
    auto hits = rt->hitTest(384, 900);
    EXPECT_NE(std::find(hits.begin(), hits.end(), play->boxGameover->bgmodal.get()), hits.end());

    std::ifstream saved(rt->files().documentPath("ads.sys"));
    // Counted by start-up's init and by this test's.
    EXPECT_EQ(json::parse(saved, nullptr, false), (json{{"countStartAds", 2}}));
}

TEST_F(AdsServerFixture, AWrongKeyLeavesTheStartUpConfigurationInForce) {
    std::string url = serverUrl();
    ASSERT_FALSE(url.empty()) << "zandrix-server did not start";
    startAds(url, "NOT-THE-KEY");
    rt->scenes().go("scripts/load");
    ASSERT_TRUE(stepUntil(
        *rt, [&] { return onScene("scripts/menu"); }, 600));
    EXPECT_EQ(ads().appSettings(), json::object());
    ASSERT_TRUE(stepUntil(
        *rt, [&] { return ads().isInitialised(AdNetwork::AdMob); }, 60));
    EXPECT_FALSE(ads().isInitialised(AdNetwork::Vungle));
}

TEST_F(AdsServerFixture, AStalledServiceHoldsTheLoadingScreenForTenSecondsOfVirtualTime) {
    support::TinyServer silent("", true);
    startAds(silent.url("/adsmanager"), kKey);
    rt->scenes().go("scripts/load");
    rt->advance(300 + 9900);
    EXPECT_TRUE(onScene("scripts/load"));
    rt->advance(200);
    EXPECT_TRUE(onScene("scripts/menu"));
    EXPECT_EQ(rt->http().active(), 0u);
}

} // namespace
