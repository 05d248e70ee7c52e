// The ad manager's rules, against scripted plug-ins and a scripted HTTP client.
#include "AdsManager.h"

#include "libFile.h"
#include "require.h"
#include "support/ad_plugin.h"
#include "support/harness.h"
#include "support/held_http.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

using AdsManager::Manager;
using nlohmann::json;
using support::ScriptedAdPlugin;

using support::HeldHttp;

// Puts a manager between scripted plug-ins and a held HTTP client, so that the test decides when
// the service answers and when a network reports. A test calls `make`, then `reply` or `getData`,
// then delivers events one by one. `ads` is null until `make` has run, and a plug-in to be left
// out is set to null before it.
struct AdsFixture : ::testing::Test {
    std::unique_ptr<engine::Runtime> rt = harness::gameRuntime();
    // Owned by the runtime after the constructor; the fixture only looks in on it to read requests
    // and answer them.
    HeldHttp* http = nullptr;
    std::map<AdNetwork, std::shared_ptr<ScriptedAdPlugin>> plugins{
        {AdNetwork::AdMob, std::make_shared<ScriptedAdPlugin>()},
        {AdNetwork::Chartboost, std::make_shared<ScriptedAdPlugin>()},
        {AdNetwork::Vungle, std::make_shared<ScriptedAdPlugin>()}};
    std::shared_ptr<Manager> ads;
    // Counts the runs of the handler that `reply` passes to getData.
    int completions = 0;

    AdsFixture() {
        auto h = std::make_unique<HeldHttp>();
        http = h.get();
        rt->setHttp(std::move(h));
    }

    // The start-up configuration with ids for Android, plus Vungle ids when asked.
    static json startupConfiguration(bool withVungle = false) {
        Config c;
        c.android.admobAppId = "admob-app";
        c.android.admobBanner = "unit-banner";
        c.android.admobInterstitial = "unit-inter";
        c.android.admobRewarded = "unit-reward";
        c.android.chartboostAppId = "cb-app";
        c.android.chartboostSignature = "cb-sig";
        json j = require::adConfiguration(c);
        // adConfiguration gives no Vungle record, so the ids are added by hand, for Android only.
        // Without them Vungle is not started.
        if (withVungle)
            j["vungle"] = {
                {"AppId", {{"android", "vg-app"}}},
                {"UnitId", {{"android", {{"interstitial", "VG_INTER"}, {"rewardedVideo", "VG_REWARD"}}}}}};
        return j;
    }

    // Builds a new manager over the same plug-ins. Their recorded calls carry over from one
    // manager to the next, so a test that makes several and counts calls clears them itself or
    // compares the count before and after.
    Manager& make(const json& configuration = startupConfiguration(),
                  const std::string& platform = "android") {
        AdsManager::Settings s;
        s.url = "http://127.0.0.1:9/adsmanager";
        s.secretKey = "K3Y";
        s.platform = platform;
        // Looks the plug-in up in the fixture's map, so a null entry there reaches the manager as
        // an absent plug-in.
        s.plugins = [this](AdNetwork n) -> std::shared_ptr<AdPlugin> { return plugins[n]; };
        ads = std::make_shared<Manager>(*rt, s);
        ads->init(configuration);
        return *ads;
    }

    // getData answered with this app object (and data), then every started network reports start.
    void reply(const json& app, const json& data = json::object()) {
        ads->getData([this] { ++completions; });
        http->answer(200, json{{"app", app}, {"data", data}}.dump());
        // A network that was not initialised has no start to report, so the event goes only to
        // plug-ins with a recorded init; absent ones are passed over.
        for (auto& [n, p] : plugins)
            if (p && !p->callsOf("init").empty()) p->deliver(AdPhase::Started);
    }

    // These accessors follow the pointer unchecked, so a test that takes a plug-in away must not
    // use the one that belongs to it.
    ScriptedAdPlugin& admob() { return *plugins[AdNetwork::AdMob]; }
    ScriptedAdPlugin& chartboost() { return *plugins[AdNetwork::Chartboost]; }
    ScriptedAdPlugin& vungle() { return *plugins[AdNetwork::Vungle]; }
};

// AdMob and Chartboost events name the ad by its kind and mark failure with the error flag.
AdEvent ev(AdPhase phase, const std::string& type, bool isError = false) {
    AdEvent e;
    e.phase = phase;
    e.type = type;
    e.isError = isError;
    return e;
}

// Vungle events name a placement instead of a kind, and the manager has to match it back;
// readiness is carried by isAdPlayable.
AdEvent vungleEvent(AdPhase phase, const std::string& placement, bool playable = false) {
    AdEvent e;
    e.phase = phase;
    e.placementId = placement;
    e.isAdPlayable = playable;
    return e;
}

// ---- Records and merge ----

struct MergeCase {
    const char* name;
    json incoming;         // the `admob` member
    json::json_pointer at; // where to look in the AdMob record
    json expected;
};

// Null, false and an empty text leave the stored value alone, but the number 0 replaces it, which
// is how the service can switch a network off. Objects merge member by member: setting
// /UnitId/android/banner to "b2" changes that one text and leaves "unit-inter" beside it.
TEST_F(AdsFixture, SetDataAdsMergesByItsRules) {
    const MergeCase cases[] = {
        {"absent member kept", {{"adType", nullptr}}, json::json_pointer("/adType"), 7},
        {"false skipped", {{"adStatus", false}}, json::json_pointer("/adStatus"), 1},
        {"a zero replaces", {{"adStatus", 0}}, json::json_pointer("/adStatus"), 0},
        {"an empty text does not replace",
         {{"AppId", {{"android", ""}}}},
         json::json_pointer("/AppId/android"),
         "admob-app"},
        {"objects merge, siblings kept",
         {{"AppId", {{"ios", "new-ios"}}}},
         json::json_pointer("/AppId/android"),
         "admob-app"},
        {"nested text replaces",
         {{"UnitId", {{"android", {{"banner", "b2"}}}}}},
         json::json_pointer("/UnitId/android/banner"),
         "b2"},
        {"nested sibling kept",
         {{"UnitId", {{"android", {{"banner", "b2"}}}}}},
         json::json_pointer("/UnitId/android/interstitial"),
         "unit-inter"},
        {"a map for another platform does no harm",
         {{"AppId", {{"windows", "w"}}}},
         json::json_pointer("/AppId/android"),
         "admob-app"},
    };
    for (const auto& c : cases) {
        // A new manager for each case, so that no merge sees the result of the one before.
        Manager& m = make();
        m.setDataAds({{"admob", c.incoming}});
        EXPECT_EQ(m.record(AdNetwork::AdMob).at(c.at), c.expected) << c.name;
    }
}

TEST_F(AdsFixture, InitTakesUrlAppIdAndTheWholePriorityMap) {
    // The number 9 is kept as the text "9". The priority map is taken whole and not merged, so
    // with only a banner given the other two kinds are gone from it.
    Manager& m = make({{"url", "http://x/ads"}, {"AppId", 9}, {"priorityNetwork", {{"banner", 3}}}});
    EXPECT_EQ(m.url(), "http://x/ads");
    EXPECT_EQ(m.appId(), "9");
    EXPECT_EQ(m.priorities(), (json{{"banner", 3}}));
    // A null configuration leaves the address from the settings in force and sets all three
    // priorities to 0.
    Manager& d = make(json());
    EXPECT_EQ(d.url(), "http://127.0.0.1:9/adsmanager");
    EXPECT_EQ(d.appId(), "YOUR_APP_ID");
    EXPECT_EQ(d.priorities(), (json{{"banner", 0}, {"interstitial", 0}, {"rewardedVideo", 0}}));
}

// Making a manager counts the run: a stored 4 becomes 5, and the unknown `note` is carried along.
// A file that does not parse, a missing file, a count that is not a number and a top-level array
// each begin again at 1.
TEST_F(AdsFixture, TheStartCounterCountsThisRunAndKeepsUnknownMembers) {
    struct Case {
        const char* file; // nullptr: no file
        json expected;
    } cases[] = {
        {R"({"countStartAds": 4, "note": {"a": [1, 2]}})", {{"countStartAds", 5}, {"note", {{"a", {1, 2}}}}}},
        {"{\"countStartAds\": 3", {{"countStartAds", 1}}},
        {nullptr, {{"countStartAds", 1}}},
        {R"({"countStartAds": "many"})", {{"countStartAds", 1}}},
        {"[4]", {{"countStartAds", 1}}},
    };
    rt->run(2); // start-up's own count is written first
    for (const auto& c : cases) {
        // Removed for every case, so that the case without a file does not read what the one
        // before it wrote.
        std::remove(rt->files().documentPath("ads.sys").c_str());
        if (c.file) {
            ASSERT_TRUE(rt->files().writeDocument("ads.sys", c.file));
        }
        Manager& m = make();
        EXPECT_EQ(m.startState(), c.expected) << (c.file ? c.file : "no file");
        // The count in memory is right at once, but the file follows only after frames have
        // passed.
        rt->run(2);
        EXPECT_EQ(libFile::getTableFromFile(*rt, "ads.sys"), c.expected) << (c.file ? c.file : "no file");
    }
}

// Start-up counts the run at once but writes the count after the first frame is shown; a run that
// ends sooner still writes it.
TEST(AdsStart, TheCountIsWrittenOnceTheFirstFrameIsShown) {
    // One pass steps the runtime twice, the other destroys it before any frame. The file is read
    // through the static file functions, which need no runtime, so the check still works after the
    // reset.
    for (bool endsFirst : {false, true}) {
        harness::Options o;
        o.documentsDir = engine::makeTempDir("ads-start");
        const std::string path = o.documentsDir + "/ads.sys";
        ASSERT_TRUE(engine::Files::writeFileAtomic(path, R"({"countStartAds": 4})"));
        auto rt = harness::gameRuntime(o);
        ASSERT_NE(AdsManager::current(*rt), nullptr);
        EXPECT_EQ(AdsManager::current(*rt)->startState(), (json{{"countStartAds", 5}}));
        EXPECT_EQ(json::parse(*engine::Files::readFile(path)), (json{{"countStartAds", 4}}));
        if (endsFirst) {
            // Destroying the runtime has to carry out the pending write, or a run this short would
            // go uncounted.
            rt.reset();
        } else {
            rt->step();
            EXPECT_EQ(json::parse(*engine::Files::readFile(path)), (json{{"countStartAds", 4}}))
                << "the first frame waits for no write";
            rt->step();
        }
        EXPECT_EQ(json::parse(*engine::Files::readFile(path)), (json{{"countStartAds", 5}}))
            << "ends first " << endsFirst;
    }
}

TEST(AdsTables, AdTypeCodesAndChoices) {
    using K = std::vector<std::string>;
    // Codes 1 to 3 name a single kind, 4 to 6 the three pairs, and 7 all of them. 0 gives none,
    // while 8, a text and null fall back to all three, so a code that is not understood switches
    // nothing off.
    const std::pair<json, K> codes[] = {
        {0, {}},
        {1, {"banner"}},
        {2, {"interstitial"}},
        {3, {"rewardedVideo"}},
        {4, {"banner", "interstitial"}},
        {5, {"banner", "rewardedVideo"}},
        {6, {"interstitial", "rewardedVideo"}},
        {7, {"banner", "interstitial", "rewardedVideo"}},
        {8, {"banner", "interstitial", "rewardedVideo"}},
        {"x", {"banner", "interstitial", "rewardedVideo"}},
        {nullptr, {"banner", "interstitial", "rewardedVideo"}},
    };
    for (const auto& [code, kinds] : codes) {
        EXPECT_EQ(AdsManager::adTypeKinds(code), kinds) << code;
    }

    using enum AdNetwork;
    // Priorities 1, 2 and 6 give all three networks, led by AdMob, Chartboost and Vungle in turn.
    // 3, 4 and 7 name one network with no other to fall back on. 5 is missing here because its
    // order is drawn, as checked below.
    const std::pair<json, std::vector<AdNetwork>> orders[] = {
        {1, {AdMob, Vungle, Chartboost}},
        {2, {Chartboost, AdMob, Vungle}},
        {3, {AdMob}},
        {4, {Chartboost}},
        {6, {Vungle, AdMob, Chartboost}},
        {7, {Vungle}},
    };
    for (const auto& [priority, order] : orders) {
        EXPECT_EQ(AdsManager::networksOf(*AdsManager::choiceAt(priority)), order) << priority;
    }
    EXPECT_EQ(AdsManager::choiceAt(5), "random");
    // Zero, values on either side of the table, null and a fraction give no choice at all; 2.5 is
    // not rounded to a neighbour.
    for (const json& off : {json(0), json(8), json(-1), json(nullptr), json(2.5)})
        EXPECT_FALSE(AdsManager::choiceAt(off)) << off;
}

// Draws for 9000 successive seconds. Three orders with equal chances would get 3000 each, and 200
// either way is allowed, so 2800 to 3200 passes. The second loop draws twice for the same second,
// since the result must depend on the second alone.
TEST(AdsTables, RandomDrawsEachOrderEquallyAndAlikeWithinOneSecond) {
    std::map<std::string, int> counts;
    const int64_t start = 1'800'000'000;
    for (int64_t s = start; s < start + 9000; ++s)
        ++counts[AdsManager::randomChoice(s)];
    ASSERT_EQ(counts.size(), 3u);
    for (const auto& [choice, n] : counts)
        EXPECT_NEAR(n, 3000, 200) << choice;
    for (int64_t s = start; s < start + 50; ++s)
        EXPECT_EQ(AdsManager::randomChoice(s), AdsManager::randomChoice(s));
}

// The second argument stands in only where the device is not a phone: Linux with "ios" becomes
// "ios", but iOS with "android" stays "ios". When it is empty the name is just put in lower case.
TEST(AdsTables, PlatformShortNames) {
    EXPECT_EQ(AdsManager::platformShortName("Android", ""), "android");
    EXPECT_EQ(AdsManager::platformShortName("iOS", "android"), "ios");
    EXPECT_EQ(AdsManager::platformShortName("Linux", ""), "linux");
    EXPECT_EQ(AdsManager::platformShortName("Linux", "ios"), "ios");
}

// ---- The configuration request ----

TEST_F(AdsFixture, TheRequestCarriesItsMembersInOrderPercentEncoded) {
    // The model and the id hold characters that must be encoded: a space becomes %20, a slash %2F
    // and an ampersand %26. Left as it is, the ampersand would end the device name and begin a new
    // parameter. The resolution is width before height.
    engine::DeviceInfo d;
    d.platformName = "Android";
    d.model = "Pixel 7 Pro/5G&co";
    d.deviceId = "id 1";
    d.pixelWidth = 1080;
    d.pixelHeight = 1920;
    rt->setDevice(d);
    make().getData({});
    ASSERT_EQ(http->requests.size(), 1u);
    EXPECT_EQ(http->requests[0].url,
              "http://127.0.0.1:9/adsmanager/getdata?secret_key=K3Y&appid=4&platform=android"
              "&deviceid=id%201&devicename=Pixel%207%20Pro%2F5G%26co&resolution=1080x1920");
}

TEST_F(AdsFixture, TheHandlerRunsOnceOnReplyErrorOrTimeOut) {
    struct Case {
        const char* name;
        double answerAtMs; // < 0: never
        bool error;
        double doneAtMs;
    } cases[] = {
        {"reply", 2000, false, 2000},
        {"network error", 500, true, 500},
        {"silence", -1, false, 10000},
        {"reply after the time-out", 12000, false, 10000},
    };
    // Frames run to 13 s, past both the ten-second limit and the late reply at 12 s, so a handler
    // that ran for the time-out and again for the reply would be counted twice.
    for (const auto& c : cases) {
        make();
        double doneAt = -1;
        int runs = 0;
        double start = rt->now();
        ads->getData([&] {
            ++runs;
            doneAt = rt->now() - start;
        });
        for (double t = 0; t <= 13000; t += rt->frameMs()) {
            // Half a frame either way picks the one frame nearest to the wanted moment, so the
            // answer is given once. A negative time means no answer.
            if (c.answerAtMs >= 0 && std::abs(rt->now() - start - c.answerAtMs) < rt->frameMs() / 2) {
                engine::HttpResponse r;
                r.isError = c.error;
                r.status = c.error ? 0 : 200;
                r.body = "{}";
                // Calls the stored callback directly, so that the late reply arrives even though
                // its request has been cancelled by then.
                http->requests.back().done(r);
            }
            rt->step();
        }
        EXPECT_EQ(runs, 1) << c.name;
        EXPECT_NEAR(doneAt, c.doneAtMs, rt->frameMs() + 1) << c.name;
        bool cancelled = !http->cancelled.empty() && http->cancelled.back() == http->requests.back().id;
        // Expected in the two cases that end at 10000 ms: the time-out cancels the request it gave
        // up on. After a reply or an error there is nothing left to cancel.
        EXPECT_EQ(cancelled, c.doneAtMs == 10000 && c.answerAtMs != 10000) << c.name;
        // Emptied so that the next case does not mistake this cancellation for its own.
        http->cancelled.clear();
    }
}

TEST_F(AdsFixture, WithNoReplyAdMobAndChartboostStartWithTheStartUpIds) {
    make();
    ads->getData([this] { ++completions; });
    // Passes the ten-second limit with the request unanswered, which completes the handler and
    // starts the networks from the configuration given to init. Vungle has no ids there, so it
    // gets no call at all.
    rt->advance(10100);
    EXPECT_EQ(completions, 1);
    ASSERT_EQ(admob().callsOf("init").size(), 1u);
    EXPECT_EQ(admob().callsOf("init")[0].options, (json{{"appId", "admob-app"}}));
    ASSERT_EQ(chartboost().callsOf("init").size(), 1u);
    EXPECT_EQ(chartboost().callsOf("init")[0].options,
              (json{{"appId", "cb-app"}, {"appSig", "cb-sig"}, {"hasUserConsent", true}}));
    EXPECT_TRUE(vungle().calls.empty());
}

TEST_F(AdsFixture, AReplyStartsVungleWithItsIdsJoinedByCommas) {
    make(startupConfiguration(true));
    reply({{"status", 1}});
    // Vungle takes its app id and its placements in one text: the app id first, then the
    // interstitial, then the rewarded video.
    ASSERT_EQ(vungle().callsOf("init").size(), 1u);
    EXPECT_EQ(vungle().callsOf("init")[0].options,
              (json{{"provider", "vungle"}, {"appId", "vg-app,VG_INTER,VG_REWARD"}}));
}

TEST_F(AdsFixture, StatusZeroStartsNoNetworkButStillCompletes) {
    make(startupConfiguration(true));
    // A status of 0 turns advertising off as a whole. The handler must run all the same, or a
    // caller waiting for it would never go on.
    reply({{"status", 0}});
    EXPECT_EQ(completions, 1);
    for (auto& [n, p] : plugins)
        EXPECT_TRUE(p->calls.empty());
}

TEST_F(AdsFixture, AnAdMobSwitchedOffRemotelyIsNotStartedAndKeepsItsIds) {
    make();
    // By the merge rules the 0 replaces the stored status while the empty ids leave the stored
    // ones in place. Chartboost is not named in the reply and starts as usual.
    reply({}, {{"admob", {{"adStatus", 0}, {"AppId", {{"android", ""}, {"ios", ""}}}}}});
    EXPECT_TRUE(admob().calls.empty());
    EXPECT_EQ(ads->record(AdNetwork::AdMob)["AppId"]["android"], "admob-app");
    EXPECT_EQ(chartboost().callsOf("init").size(), 1u);
}

TEST_F(AdsFixture, UnusableRepliesChangeNothing) {
    // An error status with a well-formed body, an array, text that is not JSON, and an `app` that
    // is not an object. The first body holds a status of 0, so AdMob would not start if that reply
    // were believed.
    const std::pair<int, std::string> replies[] = {
        {500, R"({"app": {"status": 0}})"}, {200, "[1, 2]"}, {200, "not json"}, {200, R"({"app": 3})"}};
    for (const auto& [status, body] : replies) {
        // Cleared so that the single init expected below is the one from this reply.
        for (auto& [n, p] : plugins)
            p->calls.clear();
        make();
        ads->getData({});
        http->answer(status, body);
        EXPECT_EQ(ads->appSettings(), json::object()) << body;
        EXPECT_EQ(admob().callsOf("init").size(), 1u) << body;
    }
}

TEST_F(AdsFixture, RemotePrioritiesReplaceTheirKindsAndZeroSwitchesBannersOff) {
    make();
    // The start-up priorities are 1, 5 and 0 for banner, interstitial and rewarded video, and the
    // reply changes the first two. In order 2 AdMob comes after Chartboost, yet it loads its
    // interstitial at the start: loading ahead does not wait for a network's turn.
    reply({{"priority_banner", 0}, {"priority_interstitial", 2}});
    EXPECT_EQ(ads->priorities(), (json{{"banner", 0}, {"interstitial", 2}, {"rewardedVideo", 0}}));
    std::vector<std::string> loads;
    for (const auto& c : admob().callsOf("load"))
        loads.push_back(c.what);
    EXPECT_EQ(loads, std::vector<std::string>{"interstitial"});
    EXPECT_EQ(admob().callsOf("load")[0].options,
              (json{{"adUnitId", "unit-inter"}, {"hasUserConsent", true}}));
}

// ---- Loading and events ----

TEST_F(AdsFixture, APriorityZeroKindIsNeverLoadedAndItsShowIsNotCounted) {
    make();
    reply({});
    for (auto* p : {&admob(), &chartboost()})
        for (const auto& c : p->callsOf("load"))
            EXPECT_NE(c.what, "rewardedVideo");
    // Rewarded video has priority 0 from start-up, so its request ends before it is counted; the
    // interstitial after it raises the count to 1.
    ads->show("rewardedVideo");
    EXPECT_EQ(ads->showRequestCount(), 0);
    ads->show("interstitial");
    EXPECT_EQ(ads->showRequestCount(), 1);
}

TEST_F(AdsFixture, NothingLoadsBeforeTheNetworkReportsItsStart) {
    make();
    ads->getData({});
    http->answer(200, "{}");
    // Even a direct request to load does nothing until the start is reported. The Started event
    // then sets off the loads by itself, without another call.
    ads->loadAdmob();
    EXPECT_TRUE(admob().callsOf("load").empty());
    admob().deliver(AdPhase::Started);
    EXPECT_TRUE(ads->isInitialised(AdNetwork::AdMob));
    EXPECT_EQ(admob().callsOf("load").size(), 2u); // banner and interstitial; rewarded video is off
}

TEST_F(AdsFixture, AdMobAndChartboostEventsFollowOneTable) {
    // Every row begins with the banner already loading. That is why a plain Closed shows no new
    // load: its reload finds one under way, so the flag stays true with 0 new calls. Failed asks
    // again at once, which is 1 new call. An error on Clicked or Closed clears the flag, loads
    // nothing and runs no callback.
    struct Case {
        const char* name;
        AdEvent event;
        bool loadingAfter;
        int newLoads;
        int closedRuns, displayedRuns;
    } cases[] = {
        {"loaded", ev(AdPhase::Loaded, "banner"), false, 0, 0, 0},
        {"failed retries at once", ev(AdPhase::Failed, "banner", true), true, 1, 0, 0},
        {"error on another event", ev(AdPhase::Clicked, "banner", true), false, 0, 0, 0},
        {"closed with error only clears", ev(AdPhase::Closed, "banner", true), false, 0, 0, 0},
        {"closed reloads and calls back", ev(AdPhase::Closed, "banner"), true, 0, 1, 0},
        {"clicked", ev(AdPhase::Clicked, "banner"), true, 0, 0, 0},
        {"displayed", ev(AdPhase::Displayed, "banner"), true, 0, 0, 1},
    };
    for (AdNetwork n : {AdNetwork::AdMob, AdNetwork::Chartboost}) {
        for (const auto& c : cases) {
            for (auto& [k, p] : plugins)
                p->calls.clear();
            make();
            reply({{"priority_interstitial", 0}}); // the request below only stores its callbacks
            auto& p = *plugins[n];
            ASSERT_TRUE(ads->isLoading(n, "banner")) << c.name;
            int closed = 0, displayed = 0;
            // The callbacks are given with an interstitial but run on a banner's events below: the
            // manager does not match them to a kind.
            ads->showInterstitial([&] { ++closed; }, [&] { ++displayed; });
            // Outlasts the 10 ms that showInterstitial waits before it decides.
            rt->advance(20);
            // Counted just before the event, so that the loads from the start are left out.
            size_t loadsBefore = p.callsOf("load").size();
            p.deliver(c.event);
            EXPECT_EQ(ads->isLoading(n, "banner"), c.loadingAfter) << c.name;
            EXPECT_EQ(p.callsOf("load").size() - loadsBefore, static_cast<size_t>(c.newLoads)) << c.name;
            EXPECT_EQ(closed, c.closedRuns) << c.name;
            EXPECT_EQ(displayed, c.displayedRuns) << c.name;
        }
    }
}

TEST_F(AdsFixture, ACallbackRunsOnceEvenWhenTheEventComesTwice) {
    make();
    // Priority 3 is AdMob alone, and its ad is marked as loaded beforehand, so the show goes out
    // as soon as the short delay is over.
    reply({{"priority_interstitial", 3}});
    admob().loaded.insert("interstitial");
    int closed = 0, displayed = 0;
    ads->showInterstitial([&] { ++closed; }, [&] { ++displayed; });
    rt->advance(20);
    ASSERT_EQ(admob().callsOf("show").size(), 1u);
    // Sends the pair of events twice. A callback is dropped once it has run, so the second round
    // finds none and both counts stay at 1.
    for (int i = 0; i < 2; ++i) {
        admob().deliver(AdPhase::Displayed, "interstitial");
        admob().deliver(AdPhase::Closed, "interstitial");
    }
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(displayed, 1);
}

TEST_F(AdsFixture, VunglePlacementsAreMatchedToKinds) {
    make(startupConfiguration(true));
    // Priority 7 is Vungle alone, so the interstitial can come from no other network.
    reply({{"priority_interstitial", 7}});
    std::vector<std::string> loads;
    for (const auto& c : vungle().callsOf("load"))
        loads.push_back(c.what);
    EXPECT_EQ(loads, std::vector<std::string>{"VG_INTER"}); // rewarded video is off, Vungle has no banner

    // The placement is still loading, so the request is kept as pending. An event for a placement
    // that is not ours must then change nothing: not the loading flag, not the pending request,
    // and no show.
    ads->show("interstitial");
    ASSERT_TRUE(ads->hasPending(AdNetwork::Vungle, "interstitial"));
    AdEvent unknown = vungleEvent(AdPhase::Available, "NOT_OURS", true);
    vungle().deliver(unknown);
    EXPECT_TRUE(ads->isLoading(AdNetwork::Vungle, "interstitial"));
    EXPECT_TRUE(ads->hasPending(AdNetwork::Vungle, "interstitial"));
    EXPECT_FALSE(ads->checkLoadedVungle("interstitial"));
    EXPECT_TRUE(vungle().callsOf("show").empty());

    // The matching placement is playable, so the pending request is served at once.
    AdEvent ours = vungleEvent(AdPhase::Available, "VG_INTER", true);
    vungle().deliver(ours);
    ASSERT_EQ(vungle().callsOf("show").size(), 1u);
    EXPECT_EQ(vungle().callsOf("show")[0].options,
              (json{{"placementId", "VG_INTER"}, {"isSoundEnabled", true}}));
    EXPECT_FALSE(ads->checkLoadedVungle("interstitial")); // cleared by the show

    int closed = 0;
    ads->showInterstitial([&] { ++closed; });
    rt->advance(20);
    // An end for an unknown placement brings no reload, since there is no kind to load, but it
    // still runs the closed callback, so the caller is not left waiting after an ad.
    AdEvent ended = vungleEvent(AdPhase::Ended, "NOT_OURS");
    size_t loadsBefore = vungle().callsOf("load").size();
    vungle().deliver(ended);
    EXPECT_EQ(vungle().callsOf("load").size(), loadsBefore);
    EXPECT_EQ(closed, 1);
}

// ---- Showing ----

TEST_F(AdsFixture, ShowTriesTheOrderAndTheFirstNetworkShowsWhenItsLoadCompletes) {
    make(startupConfiguration(true));
    reply({{"priority_interstitial", 2}}); // Chartboost, AdMob, Vungle
    // Nothing is loaded or loading anywhere.
    admob().deliver(AdPhase::Clicked, "interstitial", true);
    // An error on Clicked clears the loading flag without asking for a reload, so it ends the
    // loads begun at the start. For Vungle an Available that is not playable does the same.
    chartboost().deliver(AdPhase::Clicked, "interstitial", true);
    vungle().deliver(vungleEvent(AdPhase::Available, "VG_INTER"));
    for (auto& [n, p] : plugins)
        p->calls.clear();

    std::vector<AdsManager::ShowNotice> notices;
    // With nothing ready, each network in the order is asked to load, but only the first one,
    // Chartboost, keeps the pending request.
    ads->show("interstitial", [&](const AdsManager::ShowNotice& n) { notices.push_back(n); });
    const std::pair<AdNetwork, std::string> tried[] = {{AdNetwork::Chartboost, "interstitial"},
                                                       {AdNetwork::AdMob, "interstitial"},
                                                       {AdNetwork::Vungle, "VG_INTER"}};
    for (const auto& [n, what] : tried) {
        ASSERT_EQ(plugins[n]->callsOf("load").size(), 1u) << what;
        EXPECT_EQ(plugins[n]->callsOf("load")[0].what, what);
    }
    EXPECT_TRUE(ads->hasPending(AdNetwork::Chartboost, "interstitial"));
    EXPECT_FALSE(ads->hasPending(AdNetwork::AdMob, "interstitial"));

    // AdMob is ready first and still shows nothing, because the pending request is not its own.
    // When Chartboost's load completes, the ad is shown, the notice names that network, and the
    // pending entry goes.
    admob().loaded.insert("interstitial");
    admob().deliver(AdPhase::Loaded, "interstitial");
    EXPECT_TRUE(admob().callsOf("show").empty());
    chartboost().loaded.insert("interstitial");
    chartboost().deliver(AdPhase::Loaded, "interstitial");
    ASSERT_EQ(chartboost().callsOf("show").size(), 1u);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].name, "chartboost");
    EXPECT_EQ(notices[0].type, "interstitial");
    EXPECT_FALSE(ads->hasPending(AdNetwork::Chartboost, "interstitial"));
}

TEST_F(AdsFixture, RandomDrawsItsOrderFromTheRuntimesClock) {
    make(startupConfiguration(true));
    reply({}); // interstitials: "random"
    // Six draws a second apart, as the order depends on the whole second.
    for (int second = 0; second < 6; ++second) {
        // Worked out from the same clock just before the request, with no frame between, so that
        // both use the same second.
        std::string expected = AdsManager::randomChoice(static_cast<int64_t>(std::floor(rt->wallClock())));
        AdNetwork first = AdsManager::networksOf(expected).front();
        ads->show("interstitial");
        for (AdNetwork n : {AdNetwork::AdMob, AdNetwork::Chartboost, AdNetwork::Vungle})
            EXPECT_EQ(ads->hasPending(n, "interstitial"), n == first) << expected;
        // Each network's next load event runs and drops its pending show.
        admob().deliver(ev(AdPhase::Loaded, "interstitial"));
        chartboost().deliver(ev(AdPhase::Loaded, "interstitial"));
        vungle().deliver(vungleEvent(AdPhase::Available, "VG_INTER"));
        rt->advance(1000);
    }
}

// `start_ads` holds ads back until the run of that number: with 3, runs 1 and 2 serve nothing and
// run 3 does. `start_show` does the same for requests within a run: with 2 the first is refused
// and the later ones are served. A text or null counts as 0, which holds nothing back.
TEST_F(AdsFixture, TheGateOfStartAdsAndStartShow) {
    struct Case {
        const char* name;
        int runsBefore; // countStartAds in ads.sys before this run
        json app;
        std::vector<bool> served; // per successive show request
    } cases[] = {
        {"start_ads 3, run 1", 0, {{"start_ads", 3}}, {false, false}},
        {"start_ads 3, run 2", 1, {{"start_ads", 3}}, {false}},
        {"start_ads 3, run 3", 2, {{"start_ads", 3}}, {true}},
        {"start_show 2", 5, {{"start_show", 2}}, {false, true, true}},
        {"non-numeric counts as 0", 0, {{"start_ads", "soon"}, {"start_show", nullptr}}, {true}},
    };
    for (const auto& c : cases) {
        rt->run(2); // the count of the run before (start-up's, or the last case's) is written first
        for (auto& [n, p] : plugins)
            p->calls.clear();
        // Written before the manager is made, since making it reads the file and adds this run: a
        // stored 2 makes this run 3.
        libFile::saveTableToFile(*rt, {{"countStartAds", c.runsBefore}}, "ads.sys");
        make();
        json app = c.app;
        // Sends every interstitial to AdMob, so one plug-in's show calls tell whether a request
        // got through.
        app["priority_interstitial"] = 3;
        reply(app);
        admob().loaded = {"interstitial", "banner"};
        for (size_t i = 0; i < c.served.size(); ++i) {
            size_t before = admob().callsOf("show").size();
            ads->show("interstitial");
            EXPECT_EQ(admob().callsOf("show").size() - before, c.served[i] ? 1u : 0u)
                << c.name << " #" << i + 1;
        }
        size_t before = admob().callsOf("show").size();
        ads->showBanner();
        EXPECT_EQ(admob().callsOf("show").size() - before, 1u) << c.name << ": the banner is not gated";
    }
}

TEST_F(AdsFixture, InterstitialSpacingServesOneCallThenSkipsSpacingMany) {
    // A spacing of 2 serves call 1, skips 2 and 3, and serves 4 and then 7. A spacing of 1 serves
    // every second call, and 0 or no setting serves them all.
    const std::pair<json, std::vector<int>> cases[] = {
        {2, {1, 4, 7}},
        {0, {1, 2, 3, 4, 5, 6, 7}},
        {1, {1, 3, 5, 7}},
        {nullptr, {1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto& [spacing, served] : cases) {
        make();
        json app = json::object();
        if (!spacing.is_null()) app["dis_show_interstitial"] = spacing;
        reply(app);
        std::vector<int> calls;
        for (int call = 1; call <= 7; ++call) {
            // The counter rises only when a call gets past the spacing rule, so it shows the
            // decision without an ad having to be loaded.
            int before = ads->showRequestCount();
            ads->showInterstitial();
            EXPECT_EQ(ads->showRequestCount(), before) << "decided 10 ms later, not at once";
            rt->step();
            if (ads->showRequestCount() > before) calls.push_back(call);
        }
        EXPECT_EQ(calls, served) << spacing;
    }
}

TEST_F(AdsFixture, TwoBannerCallsWhileNoneIsLoadedLeaveOnePendingTheLater) {
    make();
    reply({});
    std::vector<std::string> heard;
    ads->showBanner(std::nullopt, [&](const AdsManager::ShowNotice&) { heard.push_back("first"); });
    // There is one pending place for each kind, so the later request pushes out the earlier one:
    // its position is used and its handler runs, while the first handler is never called.
    ads->showBanner(json("bottom"), [&](const AdsManager::ShowNotice&) { heard.push_back("second"); });
    EXPECT_TRUE(ads->hasPending(AdNetwork::AdMob, "banner"));
    EXPECT_EQ(admob().callsOf("load").size(), 2u); // the start's loads; the banner is already loading
    admob().loaded.insert("banner");
    admob().deliver(AdPhase::Loaded, "banner");
    EXPECT_EQ(heard, std::vector<std::string>{"second"});
    ASSERT_EQ(admob().callsOf("show").size(), 1u);
    EXPECT_EQ(admob().callsOf("show")[0].options, (json{{"y", "bottom"}}));
    // A second Loaded finds nothing pending and must not show the banner again.
    admob().deliver(AdPhase::Loaded, "banner");
    EXPECT_EQ(admob().callsOf("show").size(), 1u);
}

TEST_F(AdsFixture, TheRemoteBannerPositionWinsAndHideDropsThePendingBanner) {
    make();
    // The position from the service outranks the one the caller asks for, so "bottom" below ends
    // up as 40.
    reply({{"pos_banner", 40}});
    ads->showBanner(json("bottom"));
    // Hiding calls the plug-in and also drops the request still waiting. Otherwise the Loaded that
    // follows would bring up a banner after the caller had put it away.
    ads->hideBanner();
    EXPECT_EQ(admob().callsOf("hide").size(), 1u);
    EXPECT_FALSE(ads->hasPending(AdNetwork::AdMob, "banner"));
    admob().loaded.insert("banner");
    admob().deliver(AdPhase::Loaded, "banner");
    EXPECT_TRUE(admob().callsOf("show").empty());
    ads->showBanner(json("bottom"));
    ASSERT_EQ(admob().callsOf("show").size(), 1u);
    EXPECT_EQ(admob().callsOf("show")[0].options, (json{{"y", 40}}));
}

TEST_F(AdsFixture, AnAbsentPlugInIsSkippedAndTheOthersWork) {
    plugins[AdNetwork::AdMob] = nullptr;
    make();
    // AdMob has no plug-in here and Vungle has no ids, so the request passes both and reaches
    // Chartboost, the last in the order.
    reply({{"priority_interstitial", 1}}); // AdMob, Vungle, Chartboost
    chartboost().loaded.insert("interstitial");
    ads->show("interstitial");
    EXPECT_EQ(chartboost().callsOf("show").size(), 1u);
    // The banner calls have no expectation of their own; they only have to get through with
    // AdMob's plug-in missing.
    ads->showBanner();
    ads->hideBanner();
}

TEST_F(AdsFixture, OnTheDesktopWithoutAnAdPlatformNoNetworkStarts) {
    // All ids are given, Vungle's included, so it is the platform name alone that keeps the
    // networks from starting. The handler runs all the same.
    make(startupConfiguration(true), "linux");
    reply({});
    EXPECT_EQ(completions, 1);
    for (auto& [n, p] : plugins)
        EXPECT_TRUE(p->calls.empty());
}

// Whether a full-screen ad covers the game, after each event in turn.
TEST_F(AdsFixture, AFullScreenAdCoversFromItsDisplayUntilItCloses) {
    struct Step {
        AdPhase phase;
        std::string type;
        bool isError;
        bool covering;
    };
    // The steps build on one another in a single manager. A banner's display and a display with an
    // error cover nothing. While the interstitial is up, a banner's Closed must not end the cover;
    // the close of the full-screen ad does.
    const std::vector<Step> steps{
        {AdPhase::Displayed, "banner", false, false},      {AdPhase::Displayed, "interstitial", true, false},
        {AdPhase::Displayed, "interstitial", false, true}, {AdPhase::Closed, "banner", false, true},
        {AdPhase::Closed, "interstitial", false, false},   {AdPhase::Displayed, "rewardedVideo", false, true},
        {AdPhase::Closed, "rewardedVideo", false, false},
    };
    make();
    reply(json::object());
    EXPECT_FALSE(ads->isCovering());
    for (const auto& s : steps) {
        admob().deliver(s.phase, s.type, s.isError);
        rt->step();
        EXPECT_EQ(ads->isCovering(), s.covering) << s.type << (s.isError ? " error" : "");
    }
}

} // namespace
