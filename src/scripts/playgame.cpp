#include "playgame.h"

#include "Function.h"
#include "global.h"
#include "libAudio.h"
#include "libFunction.h"

#include <Bound.h>

namespace playgame {

void Scene::create(engine::Group& view, const engine::SceneParams& params) {
    global.isShowScene = false;
    // Before the game is built, since building it draws the first columns.
    recording_ = !params.count("replaying");
    if (recording_) replayHeader_ = gameReplay::begin(rt_);
    // Held, the sideways keys wait a moment before they run, so a tap moves one column; the push
    // runs at once, as a finger dragging down does.
    repeat_.setPace("left", {170, 50});
    repeat_.setPace("right", {170, 50});
    repeat_.setPace("down", {50, 50});
    groupGame = view.add(game::create(rt_));
    groupGame->onOver = [this] {
        if (!recording_) return;
        recording_ = false;
        gameReplay::finish(rt_, replayHeader_, global.TotalScores, groupGame->clearedCount);
    };

    boxPause = Box::newPause(rt_, engine::bound(groupGame, &game::resume));
    boxGameover = Box::newGameOver(rt_);
    groupGame->setDialogs(boxPause, boxGameover);
    // Bound to the dialogs, which live inside the game that holds these seams.
    groupGame->showPauseDialog = engine::bound(boxPause, [d = boxPause.get()] { d->show(); });
    groupGame->hidePauseDialog = engine::bound(boxPause, [d = boxPause.get()] { d->hide(); });
    groupGame->showGameOverDialog = engine::bound(boxGameover, [d = boxGameover.get()] { d->show(); });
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
    if (keys_) return;
    keys_.emplace();
    rt_.addKeyListener(*keys_, [this](const engine::KeyEvent& e) { return onKey(e); });
    rt_.addFrameListener(*keys_, [this] {
        for (const auto& key : repeat_.due(rt_.now()))
            playKey(key);
    });
}

void Scene::leaving() {
    removeKeys();
    if (recording_) rt_.stopCapture();
    recording_ = false;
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
    boxHint->show([&rt = rt_, carryOn = engine::bound(groupGame, &game::carryOn)] {
        Function::saveSettingMember(rt, "isHintSeen", true);
        carryOn();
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
    keys_.reset();
}

} // namespace playgame
