/*
 * Gives the scenes one common way out and ties each scene name to a factory. Hiding calls
 * `leaving` in the first phase, then `left` and the removal in the second, so the next visit goes
 * through the factory again.
 */
#include "scenes.h"

#include "../gdpr.h"
#include "scripts/leaderboard.h"
#include "scripts/load.h"
#include "scripts/menu.h"
#include "scripts/playgame.h"
#include "scripts/reload.h"

void GameScene::hide(engine::ScenePhase phase) {
    if (phase == engine::ScenePhase::Will) {
        leaving();
        return;
    }
    left();
    rt_.scenes().removeScene(namefile);
}

namespace require {

template <class S> static void add(engine::Runtime& rt, const char* name) {
    rt.scenes().registerScene(name, [&rt] { return std::make_unique<S>(rt); });
}

void registerScenes(engine::Runtime& rt) {
    add<gdpr::Scene>(rt, "gdpr");
    add<load::Scene>(rt, "scripts/load");
    add<menu::Scene>(rt, "scripts/menu");
    add<playgame::Scene>(rt, "scripts/playgame");
    add<reload::Scene>(rt, "scripts/reload");
    add<leaderboard::Scene>(rt, "scripts/leaderboard");
}

} // namespace require
