/*
 * Bounces straight back into play: once fully shown, the scene starts a 10 ms timer that opens the
 * play scene, and leaving cancels whatever timer or tween is left.
 */
#include "reload.h"

#include "global.h"
#include "libFunction.h"

namespace reload {

void Scene::create(engine::Group&, const engine::SceneParams&) {
    global.isShowScene = false;
}

void Scene::show(engine::ScenePhase phase) {
    if (phase != engine::ScenePhase::Did) return;
    global.isShowScene = true;
    global.timer.append(rt_.timers().after(10, [this] { rt_.scenes().go("scripts/playgame"); }));
}

void Scene::leaving() {
    global.timer = libFunction::removeArrayTimer(global.timer);
    rt_.tweens().cancel(Global::TAG_PLAY);
}

} // namespace reload
