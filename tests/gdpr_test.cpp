/*
 * Checks the consent screen and the start-up path that leads through it. A runtime from the
 * harness opens the scene with a "next" target, which is a scene name or a function, and taps or
 * keys then accept or leave. The outcome is read from the current scene, the quit request and the
 * policy file in the documents directory. Most tests put an empty scene in place of the loading
 * screen, and this has to be repeated whenever the runtime is replaced. The last test runs the
 * real loading screen and menu instead.
 */
#include "gdpr.h"

#include "gdpr_policy.h"
#include "global.h"
#include "menu.h"
#include "startup.h"
#include "support/harness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {

// Stands in for a scene that is not under test; it records that it was reached.
struct Probe : engine::Scene {
    // Builds nothing; that the scene was reached is seen from the runtime's current scene name.
    void create(engine::Group&, const engine::SceneParams&) override {}
};

void addProbe(engine::Runtime& rt, const std::string& name) {
    rt.scenes().registerScene(name, [] { return std::make_unique<Probe>(); });
}

using harness::tapCentre;

struct ConsentFixture : ::testing::Test {
    std::unique_ptr<engine::Runtime> rt = harness::gameRuntime();

    void SetUp() override { addProbe(*rt, "scripts/load"); }
    void writePolicy(const std::string& content) {
        // A failed ASSERT leaves only this helper, and the test that called it runs on.
        ASSERT_TRUE(rt->files().writeDocument(gdpr::kPolicyFile, content));
    }
    std::optional<std::string> policy() const { return rt->files().readDocument(gdpr::kPolicyFile); }
    // Goes to the scene and gives it three frames to settle. The result is null when the scene has
    // already been left, so callers check it before use.
    gdpr::Scene* open(engine::SceneParams params = {{"next", std::string("scripts/load")}}) {
        rt->scenes().go("gdpr", std::move(params));
        rt->run(3);
        return dynamic_cast<gdpr::Scene*>(rt->scenes().find("gdpr"));
    }
};

TEST_F(ConsentFixture, FirstStartShowsThePolicyAndAcceptingWritesItAndGoesOn) {
    gdpr::Scene* scene = open();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->view->alpha, 1.f);
    EXPECT_TRUE(global.isShowScene);
    EXPECT_EQ(scene->title->text, "PRIVACY POLICY (GDPR)");
    EXPECT_GT(scene->column->content()->numChildren(), 10u);
    EXPECT_FALSE(policy());

    tapCentre(*rt, *scene->btnAccept);
    rt->run(2);
    EXPECT_EQ(rt->scenes().currentName(), "scripts/load");
    EXPECT_EQ(rt->scenes().find("gdpr"), nullptr); // removed, so the next visit builds it afresh
    ASSERT_TRUE(policy());
    // The whole object is compared, so an additional member in the file would fail as well.
    EXPECT_EQ(nlohmann::json::parse(*policy()), (nlohmann::json{{"isAcceptPolicy", true}}));
}

TEST_F(ConsentFixture, AfterAcceptanceTheLoadingScreenFollowsWithNothingShown) {
    writePolicy(R"({"isAcceptPolicy":true})");
    rt->scenes().go("gdpr", {{"next", std::string("scripts/load")}});
    // The scene may live for a few frames before it passes on, so its alpha is checked before
    // every step and not just at the end. open() would skip over those frames.
    for (int i = 0; i < 5; ++i) {
        if (auto* scene = rt->scenes().find("gdpr")) {
            EXPECT_EQ(scene->view->alpha, 0.f);
        }
        rt->step();
    }
    EXPECT_EQ(rt->scenes().currentName(), "scripts/load");
}

TEST_F(ConsentFixture, ExitAndTheBackKeyQuitAndWriteNothing) {
    for (bool byKey : {false, true}) {
        // A new runtime for each pass, so that the quit request of the first cannot satisfy the
        // check of the second.
        rt = harness::gameRuntime();
        addProbe(*rt, "scripts/load");
        gdpr::Scene* scene = open();
        ASSERT_NE(scene, nullptr);
        if (byKey) {
            rt->injectKey("backspace");
            rt->step();
        } else {
            tapCentre(*rt, *scene->btnExit);
        }
        EXPECT_TRUE(rt->quitRequested()) << (byKey ? "back key" : "EXIT");
        EXPECT_EQ(rt->scenes().currentName(), "gdpr");
        EXPECT_FALSE(policy());
    }
}

// A file that is no JSON object is damaged and kept aside as policy.sys.damaged, like the other
// saved files; one that only does not say yes stays where it is.
TEST_F(ConsentFixture, ConsentFilesThatDoNotSayYesShowThePolicyAgain) {
    struct Case {
        std::string content;
        bool damaged;
    };
    // The empty and the cut-off text do not parse, and [true] parses but is no object. The last
    // case is a proper object whose member is the string "true", and only the boolean counts as
    // consent.
    for (const Case& c :
         {Case{R"({"isAcceptPolicy":false})", false}, Case{"", true}, Case{"{\"isAcceptPolicy\":", true},
          Case{"[true]", true}, Case{R"({"isAcceptPolicy":"true"})", false}}) {
        // Each runtime needs a documents directory of its own: the last case expects no
        // policy.sys.damaged, although the three before it each leave one.
        rt = harness::gameRuntime();
        addProbe(*rt, "scripts/load");
        writePolicy(c.content);
        gdpr::Scene* scene = open();
        ASSERT_NE(scene, nullptr) << c.content;
        EXPECT_EQ(scene->view->alpha, 1.f) << c.content;
        EXPECT_FALSE(scene->isAcceptPolicy) << c.content;
        EXPECT_EQ(rt->files().readDocument("policy.sys.damaged"),
                  c.damaged ? std::optional<std::string>(c.content) : std::nullopt)
            << c.content;
        EXPECT_EQ(policy(), c.damaged ? std::nullopt : std::optional<std::string>(c.content)) << c.content;
    }
}

TEST_F(ConsentFixture, AFunctionTargetIsCalledOnAccept) {
    int called = 0;
    gdpr::Scene* scene = open({{"next", std::function<void()>([&] { ++called; })}});
    ASSERT_NE(scene, nullptr);
    tapCentre(*rt, *scene->btnAccept);
    // The button is read through the scene again, so the scene must still exist after the first
    // tap.
    tapCentre(*rt, *scene->btnAccept); // a second tap while going on does nothing more
    EXPECT_EQ(called, 1);
}

TEST_F(ConsentFixture, AnUnwritableConsentFileStillGoesOn) {
    // A documents "directory" that is a plain file: no write can succeed there.
    std::string dir = engine::makeTempDir("zandrix-gdpr");
    // The temporary stream closes at the end of this statement, so the file is there before the
    // runtime starts.
    std::ofstream(dir + "/blocked") << "x";
    // This replaces the runtime from SetUp together with its probe, which is why the probe is
    // added again.
    rt = harness::gameRuntime({.documentsDir = dir + "/blocked"});
    addProbe(*rt, "scripts/load");
    gdpr::Scene* scene = open();
    ASSERT_NE(scene, nullptr);
    tapCentre(*rt, *scene->btnAccept);
    rt->run(2);
    EXPECT_EQ(rt->scenes().currentName(), "scripts/load");
}

TEST_F(ConsentFixture, ThePolicyWrapsInsideTheColumnAndScrollsToItsLastLine) {
    gdpr::Scene* scene = open();
    ASSERT_NE(scene, nullptr);
    engine::Bounds column = scene->column->contentBounds();
    EXPECT_FLOAT_EQ(column.yMin, 70);
    // The column covers y 70 to 1090, leaving 190 of the 1280 free below it.
    EXPECT_FLOAT_EQ(column.height(), 1280 - 260);
    EXPECT_FLOAT_EQ(column.xMin, 20);
    // Every entry of the policy, the part below the first screen too, each one below the last.
    const auto& children = scene->column->content()->children();
    EXPECT_EQ(
        children.size(),
        gdpr::policyEntries(startup::config().publisherName, startup::config().publisherWebsite).size());
    // Lower than any place in the column, so the first entry passes. After that each entry has to
    // start strictly below the end of the one before, so overlapping or touching entries fail.
    float above = -1;
    for (const auto& child : children) {
        engine::Bounds b = child->contentBounds();
        EXPECT_GE(b.xMin, column.xMin - 0.01f);
        EXPECT_LE(b.xMax, column.xMax + 0.01f);
        EXPECT_GT(b.yMin, above);
        above = b.yMax;
    }
    // A cast to a reference throws if the second entry is not a Text, so a wrong type cannot go
    // unnoticed.
    const auto& text = dynamic_cast<const engine::Text&>(*scene->column->content()->children().at(1));
    EXPECT_NE(text.text.find(startup::config().publisherName), std::string::npos);
    EXPECT_NE(text.text.find(startup::config().publisherWebsite), std::string::npos);

    // Drag the column up far past its end: the last line comes to rest on the column's bottom edge.
    for (int i = 0; i < 6; ++i) {
        // Both ends of the drag lie within the column. Each pass pulls by 800, so six cover up to
        // 4800, and whatever goes beyond the end must be stopped by the scroll limit.
        rt->injectTouch(engine::Phase::Began, 384, 1000);
        rt->step();
        rt->injectTouch(engine::Phase::Moved, 384, 200);
        rt->step();
        rt->injectTouch(engine::Phase::Ended, 384, 200);
        rt->step();
    }
    engine::Bounds last = scene->column->content()->children().back()->contentBounds();
    EXPECT_NEAR(last.yMax, column.yMax, 0.5f);
}

// The whole way from start-up with an empty documents directory: the consent screen, a tap on
// ACCEPT AND CONTINUE, the loading screen, the menu and, left alone, play.
TEST(ConsentFlow, AcceptingThePolicyLeadsThroughLoadingAndTheMenuToPlay) {
    std::string dir = engine::makeTempDir("zandrix-flow");
    auto rt = harness::gameRuntime({.documentsDir = dir});
    // Play is replaced by an empty scene only when no scene is registered under that name.
    if (!rt->scenes().isRegistered("scripts/playgame")) addProbe(*rt, "scripts/playgame");
    startup::begin(*rt);
    rt->run(3);
    ASSERT_EQ(rt->scenes().currentName(), "gdpr");
    auto* consent = dynamic_cast<gdpr::Scene*>(rt->scenes().current());
    ASSERT_NE(consent, nullptr);
    tapCentre(*rt, *consent->btnAccept);
    EXPECT_EQ(rt->scenes().currentName(), "scripts/load");

    rt->advance(400);
    ASSERT_EQ(rt->scenes().currentName(), "scripts/menu");
    // 100 more than the 19600 after which the untouched menu goes on to play, so the check does
    // not sit right on the boundary.
    rt->advance(19600 + 100);
    EXPECT_EQ(rt->scenes().currentName(), "scripts/playgame");

    // The file must exist, since the optional is read unchecked; text that is not JSON makes parse
    // throw and fails the test.
    auto read = [&](const char* name) { return nlohmann::json::parse(*rt->files().readDocument(name)); };
    EXPECT_EQ(read("policy.sys"), (nlohmann::json{{"isAcceptPolicy", true}}));
    // The defaults written on a first start, compared as a whole. The JSON library compares
    // numbers by value, so a volume saved as 1.0 equals the 1 here.
    EXPECT_EQ(read("setting.sys"), (nlohmann::json{{"isMusic", true},
                                                   {"volumeMusic", 0.7},
                                                   {"isSound", true},
                                                   {"volumeSound", 1},
                                                   {"language", "en"},
                                                   {"isVibrate", true}}));
    EXPECT_EQ(read("data_game.sys"), (nlohmann::json{{"HighScore", 0}}));
}

} // namespace
