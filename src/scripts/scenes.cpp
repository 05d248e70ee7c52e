#include "scenes.h"

#include "demo.h"

// Each scene registers here once its module exists.
#if __has_include("../gdpr.h")
#include "../gdpr.h"
#endif
#if __has_include("scripts/load.h")
#include "scripts/load.h"
#endif
#if __has_include("scripts/menu.h")
#include "scripts/menu.h"
#endif
#if __has_include("scripts/playgame.h")
#include "scripts/playgame.h"
#endif
#if __has_include("scripts/reload.h")
#include "scripts/reload.h"
#endif
#if __has_include("scripts/leaderboard.h")
#include "scripts/leaderboard.h"
#endif

namespace require {

template <class S> static void add(engine::Runtime& rt, const char* name) {
    rt.scenes().registerScene(name, [&rt] { return std::make_unique<S>(rt); });
}

void registerScenes(engine::Runtime& rt) {
    add<demo::Scene>(rt, "scripts/demo");
#if __has_include("../gdpr.h")
    add<gdpr::Scene>(rt, "gdpr");
#endif
#if __has_include("scripts/load.h")
    add<load::Scene>(rt, "scripts/load");
#endif
#if __has_include("scripts/menu.h")
    add<menu::Scene>(rt, "scripts/menu");
#endif
#if __has_include("scripts/playgame.h")
    add<playgame::Scene>(rt, "scripts/playgame");
#endif
#if __has_include("scripts/reload.h")
    add<reload::Scene>(rt, "scripts/reload");
#endif
#if __has_include("scripts/leaderboard.h")
    add<leaderboard::Scene>(rt, "scripts/leaderboard");
#endif
}

} // namespace require
