#include "playgame.h"

#include "Function.h"
#include "global.h"
#include "libAudio.h"
#include "libFunction.h"

namespace playgame {

void Scene::create(engine::Group& view, const engine::SceneParams&) {
    global.isShowScene = false;
    // Held, the sideways keys wait a moment before they run, so a tap moves one column; the push
    // runs at once, as a finger dragging down does.
    repeat_.setPace("left", {170, 50});
    repeat_.setPace("right", {170, 50});
    repeat_.setPace("down", {50, 50});
    groupGame = view.add(game::create(rt_));

    std::weak_ptr<game> weak = groupGame;
    boxPause = Box::newPause(rt_, [weak] {
        if (auto g = weak.lock()) g->resume();
    });
    boxGameover = Box::newGameOver(rt_);
    groupGame->setDialogs(boxPause, boxGameover);
    // Held weakly: the dialogs live inside the game, which holds these seams.
    std::weak_ptr<Box::PauseDialog> pause = boxPause;
    std::weak_ptr<Box::GameOverDialog> over = boxGameover;
    groupGame->showPauseDialog = [pause] {
        if (auto p = pause.lock()) p->show();
    };
    groupGame->hidePauseDialog = [pause] {
        if (auto p = pause.lock()) p->hide();
    };
    groupGame->showGameOverDialog = [over] {
        if (auto o = over.lock()) o->show();
    };
    // Above everything of the game, the pause button included. A phone has no keys to show.
#ifdef __EMSCRIPTEN__
    constexpr bool withKeys = false;
#else
    constexpr bool withKeys = true;
#endif
    boxHint = groupGame->add(Box::newHint(rt_, withKeys));
}

void Scene::show(engine::ScenePhase phase) {
    if (phase == engine::ScenePhase::Will) {
        rt_.clearModals();
        global.isShowScene = false;
        global.isPause = false;
        return;
    }
    global.isShowScene = true;
    groupGame->run();
    if (!global.isHintSeen()) showHint();
    if (keyListener_ == 0)
        keyListener_ = rt_.addKeyListener([this](const engine::KeyEvent& e) { return onKey(e); });
    if (repeatListener_ == 0)
        repeatListener_ = rt_.addFrameListener([this] {
            for (const auto& key : repeat_.due(rt_.now()))
                playKey(key);
        });
}

void Scene::leaving() {
    removeKeys();
    groupGame->stop();
    global.timer = libFunction::removeArrayTimer(global.timer);
    rt_.tweens().cancel(Global::TAG_PLAY);
    libAudio::stopAudio(rt_, Global::CHANNEL_MUSIC);
}

void Scene::destroy() {
    removeKeys();
    if (groupGame) groupGame->destroy();
}

void Scene::showHint() {
    groupGame->hold();
    std::weak_ptr<game> weak = groupGame;
    boxHint->show([&rt = rt_, weak] {
        Function::saveSettingMember(rt, "isHintSeen", true);
        if (auto g = weak.lock()) g->carryOn();
    });
}

bool Scene::backPressed() {
    if (boxHint->isVisible) {
        boxHint->close();
    } else if (!global.isShowPopup && !global.isPause) {
        Function::playClick(rt_);
        groupGame->pause();
    } else if (global.isShowPopup && global.isPause) {
        // The pause dialog: the game-over dialog and the score upload leave isPause clear.
        Function::playClick(rt_);
        groupGame->resume();
    } else if (boxGameover->isVisible) {
        // Does nothing here, and is left to the dialog's desktop keys (Escape answers NO).
        return false;
    }
    return true;
}

bool Scene::onKey(const engine::KeyEvent& e) {
    if (e.phase == engine::KeyPhase::Up) {
        repeat_.release(e.keyName);
        return false;
    }
    if (!global.isShowScene) return false;
    if (boxHint->onKey(e)) return true;
    if (boxGameover->isVisible) return boxGameover->onKey(e.keyName);
    if (playKey(e.keyName)) {
        repeat_.press(e.keyName, rt_.now());
        return true;
    }
    if (e.keyName == "p") return backPressed();
    return false;
}

bool Scene::playKey(const std::string& keyName) {
    // The game ignores these whenever it ignores gestures (paused, a dialog open, no column), so a
    // held key goes on repeating into nothing until a column takes it again.
    if (keyName == "left") {
        groupGame->keyLeft();
    } else if (keyName == "right") {
        groupGame->keyRight();
    } else if (keyName == "up") {
        groupGame->keyCycle();
    } else if (keyName == "down") {
        groupGame->keyPush();
    } else if (keyName == "space") {
        groupGame->keyDrop();
    } else {
        return false;
    }
    return true;
}

void Scene::removeKeys() {
    repeat_.releaseAll();
    rt_.removeListener(repeatListener_);
    repeatListener_ = 0;
    if (keyListener_ == 0) return;
    rt_.removeListener(keyListener_);
    keyListener_ = 0;
}

} // namespace playgame
