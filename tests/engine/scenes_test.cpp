// The scene manager's phase order and its deferred changes.
#include <Headless.h>
#include <gtest/gtest.h>

using namespace engine;

namespace {

// Shared by all the scenes, so that calls on different scenes land in one order. The fixture
// empties it before each test, and tests empty it again once their setup is done.
std::vector<std::string> g_log;

class LoggingScene : public Scene {
  public:
    explicit LoggingScene(std::string n, Runtime& rt) : name_(std::move(n)), rt_(rt) {}
    void create(Group& view, const SceneParams&) override {
        g_log.push_back(name_ + ".create");
        auto r = view.add(make<Rect>(100, 100));
        r->setPosition(50, 50);
        r->touch = [this](TouchEvent& e) {
            if (e.phase == Phase::Began) {
                // The change is asked for before the log entry is written. If it ran at once,
                // b.create would come ahead of a.asked, which is how the test tells a deferred
                // change from an immediate one.
                rt_.scenes().go(name_ == "a" ? "b" : "a");
                g_log.push_back(name_ + ".asked");
            }
            return true;
        };
    }
    void show(ScenePhase p) override {
        g_log.push_back(name_ + ".show." + (p == ScenePhase::Will ? "will" : "did"));
    }
    void hide(ScenePhase p) override {
        g_log.push_back(name_ + ".hide." + (p == ScenePhase::Will ? "will" : "did"));
        if (p == ScenePhase::Did) rt_.scenes().removeScene(namefile);
    }
    void destroy() override { g_log.push_back(name_ + ".destroy"); }

  private:
    std::string name_;
    Runtime& rt_;
};

struct ScenesTest : ::testing::Test {
    std::unique_ptr<Runtime> rt = makeHeadless();
    ScenesTest() {
        g_log.clear();
        // The factory keeps its own copy of the name but reaches the runtime through the fixture,
        // and builds a new scene on each call.
        for (std::string n : {"a", "b"})
            rt->scenes().registerScene(n, [this, n] { return std::make_unique<LoggingScene>(n, *rt); });
    }
};

} // namespace

TEST_F(ScenesTest, ChangeRunsCreateHideWillShowWillHideDidShowDidThenRemoval) {
    rt->scenes().go("a");
    g_log.clear();
    rt->scenes().go("b");
    // No frame is stepped here: outside a handler the whole change is done by the time go returns.
    // The old scene is destroyed last, after the new one has been fully shown.
    EXPECT_EQ(g_log, (std::vector<std::string>{"b.create", "a.hide.will", "b.show.will", "a.hide.did",
                                               "b.show.did", "a.destroy"}));
    EXPECT_EQ(rt->scenes().currentName(), "b");
    EXPECT_EQ(rt->scenes().find("a"), nullptr);
}

TEST_F(ScenesTest, ChangeAskedInsideAHandlerRunsAfterTheHandlerReturns) {
    rt->scenes().go("a");
    g_log.clear();
    // The rectangle is 100 by 100 and centred on 50,50, so this touch hits it and starts the
    // handler on the next step.
    rt->injectTouch(Phase::Began, 50, 50);
    rt->step();
    // Calling front on an empty vector is undefined, so the test has to stop here if nothing was
    // logged.
    ASSERT_FALSE(g_log.empty());
    EXPECT_EQ(g_log.front(), "a.asked");
    EXPECT_EQ(rt->scenes().currentName(), "b");
}

TEST_F(ScenesTest, RemovedSceneIsBuiltAfreshOnItsNextVisit) {
    rt->scenes().go("a");
    rt->scenes().go("b");
    g_log.clear();
    rt->scenes().go("a");
    EXPECT_EQ(g_log.front(), "a.create");
}
