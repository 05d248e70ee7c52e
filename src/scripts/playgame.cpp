#include "playgame.h"

#include "Function.h"
#include "global.h"
#include "libAudio.h"
#include "libFunction.h"

namespace playgame {

void Scene::create(engine::Group& view, const engine::SceneParams&) {
    global.isShowScene = false;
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
    if (keyListener_ == 0)
        keyListener_ = rt_.addKeyListener([this](const engine::KeyEvent& e) { return onKey(e); });
}

void Scene::hide(engine::ScenePhase phase) {
    if (phase == engine::ScenePhase::Did) {
        rt_.scenes().removeScene(namefile);
        return;
    }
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

bool Scene::backPressed() {
    libAudio::PlayOptions click;
    click.channel = Global::CHANNEL_CLICK;
    if (!global.isShowPopup && !global.isPause) {
        Function::playSound(rt_, Function::sound("click"), click, true);
        groupGame->pause();
    } else if (global.isShowPopup && global.isPause) {
        // The pause dialog: the game-over dialog and the score upload leave isPause clear.
        Function::playSound(rt_, Function::sound("click"), click, true);
        groupGame->resume();
    } else if (boxGameover->isVisible) {
        // Does nothing here, and is left to the dialog's desktop keys (Escape answers NO).
        return false;
    }
    return true;
}

bool Scene::onKey(const engine::KeyEvent& e) {
    if (e.phase != engine::KeyPhase::Down || !global.isShowScene) return false;
    if (boxGameover->isVisible) return boxGameover->onKey(e.keyName);
    // The game ignores these whenever it ignores gestures (paused, a dialog open, no column).
    if (e.keyName == "left") {
        groupGame->keyLeft();
    } else if (e.keyName == "right") {
        groupGame->keyRight();
    } else if (e.keyName == "up") {
        groupGame->keyCycle();
    } else if (e.keyName == "down") {
        groupGame->keyPush();
    } else if (e.keyName == "space") {
        groupGame->keyDrop();
    } else if (e.keyName == "p") {
        return backPressed();
    } else {
        return false;
    }
    return true;
}

void Scene::removeKeys() {
    if (keyListener_ == 0) return;
    rt_.removeListener(keyListener_);
    keyListener_ = 0;
}

} // namespace playgame
