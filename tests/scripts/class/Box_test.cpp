#include "Box.h"
#include "Function.h"
#include "global.h"
#include "support/harness.h"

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

Point centreOf(const engine::DisplayObject& o) {
    auto b = o.contentBounds();
    return {(b.xMin + b.xMax) / 2, (b.yMin + b.yMax) / 2};
}

class DialogTest : public ::testing::Test {
  protected:
    void SetUp() override { start(); }

    void start(const std::string& documentsDir = "") {
        harness::Options o;
        o.documentsDir = documentsDir;
        rt = harness::gameRuntime(o);
        for (const auto& name : global.list_audio)
            global.audio[name] = rt->mixer().load("audio/" + name + global.ext_audio, false);
        floor = engine::make<engine::Rect>(768, 1280);
        floor->setPosition(384, 640);
        floor->touch = [this](engine::TouchEvent&) {
            ++floorTouches;
            return true;
        };
        rt->stage().insert(floor);
    }

    void touch(Phase phase, Point p) {
        rt->injectTouch(phase, p.x, p.y);
        rt->step();
    }
    void tap(Point p) {
        touch(Phase::Began, p);
        touch(Phase::Ended, p);
    }
    void tap(const engine::DisplayObject& o) { tap(centreOf(o)); }

    int clicks() {
        auto played = harness::mixer(*rt).played();
        return static_cast<int>(std::count(played.begin(), played.end(), "click"));
    }

    std::unique_ptr<engine::Runtime> rt;
    std::shared_ptr<engine::Rect> floor;
    int floorTouches = 0;
};

// ---- Message box ----

class MessageBoxTest : public DialogTest {
  protected:
    std::shared_ptr<Box::MessageBox> place(int mode, const std::string& text = "Are you sure?") {
        auto box = Box::newMessage(*rt, text, mode);
        box->setPosition(384, 640);
        rt->stage().insert(box);
        return box;
    }
};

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
        for (int m : c.switches)
            box->setButton(m);
        EXPECT_FLOAT_EQ(box->btnOk->x, c.okX);
        EXPECT_FLOAT_EQ(box->btnOk->y, 110);

        int ok = 0, cancel = 0;
        // Where CANCEL stands in mode 2, whether or not it is shown.
        Point cancelAt{384 + 120 * static_cast<float>(_dxScale), 640 + 110 * static_cast<float>(_dyScale)};
        box->show([&] { ++ok; }, [&] { ++cancel; });
        tap(cancelAt);
        EXPECT_EQ(cancel, c.cancelPressable ? 1 : 0);
        if (!c.cancelPressable) {
            tap(*box->btnOk);
            EXPECT_EQ(ok, 1);
        }
        EXPECT_FALSE(box->isVisible);
        box->removeFromParent();
    }
}

TEST_F(MessageBoxTest, LongMessagesWrapWithinThePanel) {
    auto shortBox = place(1, "Sending...");
    auto longBox =
        place(1, "The system is having problems or maintenance. Please try again in a few minutes!");
    ASSERT_FALSE(longBox->message->letter.empty()) << "the pixel font did not load";
    EXPECT_EQ(shortBox->message->lines.size(), 1u);
    EXPECT_GE(longBox->message->lines.size(), 2u);
    // A line may run one glyph past 500, and still stays inside the 600-wide panel.
    EXPECT_LT(longBox->message->contentBounds().width(), longBox->panel->contentBounds().width());
}

TEST_F(MessageBoxTest, AnAbsentMessageKeepsTheOldOne) {
    auto box = place(1, "first");
    box->setMessage(std::nullopt);
    EXPECT_EQ(box->message->text(), "first");
    box->setMessage("second");
    EXPECT_EQ(box->message->text(), "second");
}

TEST_F(MessageBoxTest, ShownCallbackComesFirstAndOkComesAfterHiding) {
    auto box = place(2);
    std::vector<std::string> log;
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
    int before = clicks();
    touch(Phase::Ended, at);
    EXPECT_EQ(clicks(), before);
    EXPECT_FLOAT_EQ(box->btnCancel->x, 120);
}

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
    void SetUp() override {
        DialogTest::SetUp();
        build();
    }
    void build() {
        box = Box::newPause(*rt, [this] { ++closed; });
        box->goToScene = [this](const std::string& name) {
            calls.push_back("goto " + name + (box->isVisible ? " (shown)" : " (hidden)"));
        };
        box->showInterstitial = [this] { calls.push_back("interstitial"); };
        rt->stage().insert(box);
    }
    void showAndWait() {
        box->show();
        rt->advance(200);
    }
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
    box->hide();
    rt->advance(300);
    EXPECT_FALSE(box->btnClose->isEnabled);
}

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

TEST_F(PauseTest, MenuHidesThenChangesSceneThenAsksForAnAd) {
    showAndWait();
    tap(*box->btnMenu);
    EXPECT_EQ(calls, (std::vector<std::string>{"goto scripts/menu (hidden)", "interstitial"}));
    EXPECT_FALSE(global.isShowPopup);
    EXPECT_EQ(clicks(), 1);
}

TEST_F(PauseTest, ReloadChangesSceneWithoutHidingFirst) {
    showAndWait();
    tap(*box->btnReload);
    EXPECT_EQ(calls, std::vector<std::string>{"goto scripts/reload (shown)"});
}

TEST_F(PauseTest, MenuReallyGoesToTheMenuScene) {
    struct Stub : engine::Scene {
        void create(engine::Group&, const engine::SceneParams&) override {}
    };
    rt->scenes().registerScene("scripts/menu", [] { return std::make_unique<Stub>(); });
    box->removeFromParent();
    box = Box::newPause(*rt, [] {});
    rt->stage().insert(box);
    showAndWait();
    tap(*box->btnMenu);
    EXPECT_EQ(rt->scenes().currentName(), "scripts/menu");
}

TEST_F(PauseTest, SwitchesShowTheSettingsWhenShown) {
    global.setting.set("isMusic", false);
    box->show();
    EXPECT_TRUE(box->btnMusic->text2->isVisible);
    EXPECT_TRUE(box->btnSound->text1->isVisible);
}

TEST_F(PauseTest, SwitchPressesAreSavedAtOnceAndSurviveARestart) {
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
    EXPECT_EQ(clicks(), 2);
    EXPECT_EQ((*savedSettings())["isSound"], false);
    tap(*box->btnSound);
    EXPECT_EQ(clicks(), 2);
    EXPECT_EQ((*savedSettings())["isSound"], true);
    tap(*box->btnSound);
    EXPECT_EQ(clicks(), 3);

    box.reset();
    rt.reset();
    start(dir);
    Function::load_data_state(*rt);
    build();
    box->show();
    EXPECT_TRUE(box->btnMusic->text2->isVisible);
    EXPECT_FALSE(box->btnMusic->text1->isVisible);
    EXPECT_TRUE(box->btnSound->text2->isVisible);
}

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

TEST_F(DialogTest, GameOverDialogMarksAPopupAndBlocksThePlayField) {
    auto box = Box::newGameOver(*rt);
    rt->stage().insert(box);
    EXPECT_FALSE(box->isVisible);
    int shown = 0;
    box->show([&] { ++shown; });
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(global.isShowPopup);
    tap(Point{384, 640});
    EXPECT_EQ(floorTouches, 0);
    box->hide();
    EXPECT_FALSE(global.isShowPopup);
    EXPECT_FALSE(box->isVisible);
    tap(Point{384, 640});
    EXPECT_EQ(floorTouches, 2);
}

} // namespace
