// Start-up, the back key and the life-cycle events.
#include "Function.h"
#include "global.h"
#include "startup.h"
#include "support/harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Counts which life-cycle hook each event reaches; every hook answers true.
struct LifeCycleScene : engine::Scene {
    // Hook names in the order they were called, so comparing the whole list catches a wrong, an
    // extra and a repeated hook alike.
    std::vector<std::string> heard;
    void create(engine::Group&, const engine::SceneParams&) override {}
    std::optional<bool> onExit() override { return note("exit"); }
    std::optional<bool> onSuspend() override { return note("pause"); }
    std::optional<bool> onResume() override { return note("resume"); }
    std::optional<bool> note(const std::string& hook) {
        heard.push_back(hook);
        return true;
    }
};

// Keeps global.isShowScene the way the back key depends on it: create clears it and the "did"
// phase of show sets it. The two counters tell a test how often the back key and a suspend got
// through to the scene.
struct CountingScene : engine::Scene {
    int backs = 0, pauses = 0;
    bool hasPause = false;
    void create(engine::Group&, const engine::SceneParams&) override { global.isShowScene = false; }
    void show(engine::ScenePhase p) override {
        if (p == engine::ScenePhase::Did) global.isShowScene = true;
    }
    // The count is raised before the comparison, so the very first press already answers true.
    bool backPressed() override { return ++backs > 0; }
    std::optional<bool> onSuspend() override {
        // An empty optional means the scene has no such hook. It differs from an answer of false,
        // and the count stays untouched.
        if (!hasPause) return std::nullopt;
        pauses++;
        return true;
    }
};

// Registers a scene of this kind as "test" and goes to it; answers the scene made.
template <class S> S* goToScene(engine::Runtime& rt) {
    // The factory must be registered before go can build the scene. Ownership goes to the scene
    // manager, so the returned pointer is only good while the scene stays there; it is null if the
    // scene found is of another type.
    rt.scenes().registerScene("test", [] { return std::make_unique<S>(); });
    rt.scenes().go("test");
    return dynamic_cast<S*>(rt.scenes().find("test"));
}

} // namespace

TEST(Startup, GlobalHoldsItsInitialValues) {
    auto rt = harness::gameRuntime();
    EXPECT_EQ(global.datagameFile, "data_game.sys");
    EXPECT_EQ(global.settingFile, "setting.sys");
    EXPECT_EQ(global.list_audio.size(), 13u);
    EXPECT_TRUE(global.isMusic());
    EXPECT_DOUBLE_EQ(global.volumeMusic(), 0.7);
    EXPECT_EQ(global.language(), "en");
    EXPECT_EQ(global.highScore(), 0);
    EXPECT_FALSE(global.isShowScene || global.isShowPopup || global.isPause);
    EXPECT_EQ(_APP_ID, 10001);
    EXPECT_EQ(_W, 768);
    EXPECT_EQ(_H, 1280);
    EXPECT_EQ(_Resolution, "540x960");
    EXPECT_EQ(global.ext_audio, ".mp3");
}

TEST(Startup, WinPhoneLoadsOggSounds) {
    auto rt = engine::makeHeadless({.resourceDir = harness::resourceDir()});
    // This is a copy, so the changed platform name counts only after setDevice, and that must come
    // before globalState::load for the sound extension to follow it.
    auto device = rt->device();
    device.platformName = "WinPhone";
    rt->setDevice(device);
    globalState::load(*rt);
    EXPECT_EQ(global.ext_audio, ".ogg");
}

TEST(BackKey, IsAlwaysTakenAndReachesTheSceneOnlyOnceItHasShown) {
    auto rt = harness::gameRuntime();
    CountingScene* scene = goToScene<CountingScene>(*rt);
    global.isShowScene = false; // as between a scene's create and its show "did"
    struct Case {
        std::string key;
        engine::KeyPhase phase;
        bool consumed;
        int backs;
    };
    // The key is consumed although the scene has not shown yet, while the scene's own count stays
    // at 0.
    EXPECT_TRUE(startup::onKey(*rt, {"back", engine::KeyPhase::Down}));
    EXPECT_EQ(scene->backs, 0);
    global.isShowScene = true;
    using engine::KeyPhase;
    // The cases share one scene, so backs is a running total: three accepted names bring it to 1,
    // 2 and 3, and then a key release and an unrelated key leave it at 3. Their order matters.
    for (const Case& c : {Case{"back", KeyPhase::Down, true, 1}, Case{"backspace", KeyPhase::Down, true, 2},
                          Case{"escape", KeyPhase::Down, true, 3}, Case{"back", KeyPhase::Up, false, 3},
                          Case{"a", KeyPhase::Down, false, 3}}) {
        EXPECT_EQ(startup::onKey(*rt, {c.key, c.phase}), c.consumed) << c.key << " " << keyPhaseName(c.phase);
        EXPECT_EQ(scene->backs, c.backs) << c.key;
    }
}

TEST(LifeCycle, SuspendReachesOnlyScenesThatHaveTheHook) {
    auto rt = harness::gameRuntime();
    CountingScene* scene = goToScene<CountingScene>(*rt);
    // With hasPause still false the hook gives an empty optional, which onSystem must report as
    // not consumed.
    EXPECT_FALSE(startup::onSystem(*rt, {engine::SystemEventType::ApplicationSuspend}));
    scene->hasPause = true;
    // This time the event goes through the runtime, and the count is read only after a step.
    rt->injectSystem(engine::SystemEventType::ApplicationSuspend);
    rt->step();
    EXPECT_EQ(scene->pauses, 1);
}

// Started past the loading screen, the game still reads the saved files before any scene can save.
TEST(Startup, ANamedFirstSceneReadsTheSavedFilesFirst) {
    auto rt = harness::gameRuntime();
    std::string docs = rt->files().documentsDir();
    // Both files must be in place before startup::begin, because the test is about what gets read
    // at that point.
    ASSERT_TRUE(
        engine::Files::writeFileAtomic(docs + "/data_game.sys", R"({"HighScore":4321,"Username":"alice"})"));
    ASSERT_TRUE(engine::Files::writeFileAtomic(docs + "/setting.sys", R"({"isSound":false,"theme":"dark"})"));
    startup::begin(*rt, "scripts/playgame");
    rt->run(2);
    EXPECT_EQ(global.highScore(), 4321);
    EXPECT_EQ(global.DataGame.getString("Username", ""), "alice");
    EXPECT_FALSE(global.isSound());
    // "theme" is checked nowhere else here; finding it after a save shows that loading and saving
    // keep entries of the file besides isSound.
    ASSERT_TRUE(Function::saveDataSetting(*rt));
    EXPECT_EQ(nlohmann::json::parse(*engine::Files::readFile(docs + "/setting.sys"))["theme"], "dark");
}

namespace {

TEST(LifeCycle, EachEventReachesItsOwnHookOfTheSceneOnScreen) {
    struct Case {
        engine::SystemEventType type;
        std::vector<std::string> heard;
        bool consumed;
    };
    // ApplicationStart is the odd case: no hook may hear it and it must come back as not consumed.
    for (const Case& c : {Case{engine::SystemEventType::ApplicationSuspend, {"pause"}, true},
                          Case{engine::SystemEventType::ApplicationResume, {"resume"}, true},
                          Case{engine::SystemEventType::ApplicationExit, {"exit"}, true},
                          Case{engine::SystemEventType::ApplicationStart, {}, false}}) {
        // A new runtime and scene for each case, so heard starts empty and holds only that case's
        // event.
        auto rt = harness::gameRuntime();
        LifeCycleScene* scene = goToScene<LifeCycleScene>(*rt);
        rt->step();
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(startup::onSystem(*rt, {c.type}), c.consumed);
        EXPECT_EQ(scene->heard, c.heard);
    }
}

} // namespace
